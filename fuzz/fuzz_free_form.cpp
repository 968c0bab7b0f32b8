// Free-form reads of arbitrary bytes. The first byte chooses the targets of
// every read (three reals, two reals, one 255-character text, one integer),
// the rest are the records, split at line feeds the way a unit splits a file
// (a CR before the LF dropped, a record of only control-Z ends the file).
// The reads repeat until the end of the records or a failure, like the
// workflow's loops.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "textio/diagnostic_numbers.h"
#include "textio/freeform.h"

namespace {

class ByteRecords final : public textio::RecordSource {
public:
    explicit ByteRecords(std::string_view bytes) : rest_(bytes) {}

    textio::ReadStatus next_record(std::string_view& record) override {
        if (at_end_ || rest_.empty()) {
            at_end_ = true;
            return textio::ReadStatus::end_of_file;
        }
        const std::size_t line_feed = rest_.find('\n');
        std::string_view line = rest_.substr(0, line_feed);
        rest_.remove_prefix(line_feed == std::string_view::npos ? rest_.size() : line_feed + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "\x1a") {
            at_end_ = true;
            return textio::ReadStatus::end_of_file;
        }
        ++records_;
        record = line;
        return textio::ReadStatus::done;
    }

    std::size_t records() const { return records_; }

private:
    std::string_view rest_;
    std::size_t records_ = 0;
    bool at_end_ = false;
};

bool allowed_status(textio::ReadStatus status) {
    switch (status) {
        case textio::ReadStatus::done:
        case textio::ReadStatus::end_of_file:
        case textio::ReadStatus::record_too_long:
        case textio::ReadStatus::read_failed:
        case textio::ReadStatus::syntax_error:
        case textio::ReadStatus::conversion_error: return true;
        default: return false;
    }
}

// A byte that does not occur in the input marks the text target's unwritten
// characters; none is free when the input holds all 256 values.
int free_byte(std::string_view bytes) {
    std::array<bool, 256> seen{};
    for (char c : bytes) seen[static_cast<unsigned char>(c)] = true;
    for (int b = 1; b < 256; ++b) {
        if (!seen[b] && b != ' ') return b;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int choice = data[0] % 4;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    ByteRecords records(bytes);

    std::array<float, 3> reals{};
    std::int32_t integer = 0;
    std::array<char, 255> text{};
    const int mark = free_byte(bytes);
    std::vector<textio::InTarget> targets;
    switch (choice) {
        case 0:
            for (float& r : reals) targets.emplace_back(&r);
            break;
        case 1:
            targets.emplace_back(&reals[0]);
            targets.emplace_back(&reals[1]);
            break;
        case 2: targets.emplace_back(std::span<char>(text)); break;
        default: targets.emplace_back(&integer); break;
    }
    const int wanted = static_cast<int>(targets.size());
    // The top bit of the first byte reads unquoted text to the line end, as
    // a file name answer is read.
    const auto unquoted = (data[0] & 0x80) != 0 ? textio::UnquotedText::to_line_end
                                                : textio::UnquotedText::to_separator;

    // Each read starts on a new record: no more reads than records, and one
    // more to see the end.
    const std::size_t read_limit =
        static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 2;
    std::size_t reads = 0;
    for (;;) {
        if (mark >= 0) text.fill(static_cast<char>(mark));
        const std::array<char, 255> before = text;
        const std::size_t records_before = records.records();
        const textio::ReadResult result = textio::scan_free(records, targets, unquoted);
        ++reads;
        FUZZ_CHECK(allowed_status(result.status));
        FUZZ_CHECK(result.items_done >= 0 && result.items_done <= wanted);
        FUZZ_CHECK(result.status != textio::ReadStatus::end_of_file || result.items_done < wanted);
        FUZZ_CHECK(reads <= read_limit);
        if (choice == 2 && mark >= 0 && text != before) {
            // Written: the value then blanks, no character left unwritten.
            FUZZ_CHECK(std::find(text.begin(), text.end(), static_cast<char>(mark)) == text.end());
        }
        if (result.status != textio::ReadStatus::done) break;
        // A read that ends well has taken at least one record.
        FUZZ_CHECK(records.records() > records_before);
    }
    return 0;
}
