// The dialog's reading of one answer, through the console's own record rule
// and the free-form scanner.

#include "textio/answers.h"

#include <algorithm>
#include <string>

#include "textio/freeform.h"
#include "textio/units.h"

namespace textio {
namespace {

// The answer as the console's one record, then the end of input: a value
// that would go on into the next answer reads as a failure.
class AnswerSource final : public RecordSource {
public:
    explicit AnswerSource(std::string_view line) : line_(line) {}
    ReadStatus next_record(std::string_view& record) override {
        if (given_) return ReadStatus::end_of_file;
        given_ = true;
        return record_of_line(line_, record);
    }

private:
    std::string_view line_;
    bool given_ = false;
};

}  // namespace

std::optional<std::string> name_in_answer(std::string_view line) {
    if (line.find('\n') != std::string_view::npos) return std::nullopt;
    // As long as the dialog's value, or as the line and a blank when that
    // is shorter: a value never holds more than its line, and a tool asking
    // of many names does not trim thousands of blanks for each.
    std::string value(std::min(line.size() + 1, max_free_value_length), ' ');
    const InTarget target{std::span<char>(value)};
    AnswerSource source(line);
    const ReadResult result = scan_free(source, {&target, 1}, UnquotedText::to_line_end);
    if (result.status != ReadStatus::done) return std::nullopt;
    const std::optional<std::string_view> opened =
        opened_name(std::string_view(value.data(), value.size()));
    if (!opened || opened->empty()) return std::nullopt;
    return std::string(*opened);
}

std::optional<std::int32_t> year_in_answer(std::string_view line) {
    if (line.find('\n') != std::string_view::npos) return std::nullopt;
    std::int32_t year = 0;
    const InTarget target{&year};
    AnswerSource source(line);
    const ReadResult result = scan_free(source, {&target, 1});
    if (result.status != ReadStatus::done || result.items_done != 1) return std::nullopt;
    return year;
}

bool answers_itself(std::string_view line) {
    const std::optional<std::string> name = name_in_answer(line);
    return name && *name == line;
}

}  // namespace textio
