// Fixed-field reads of arbitrary records, and the round trip of arbitrary
// single-precision values through the F6.2 and F12.2 fields.
//
// Every record (the bytes split at line feeds) is read with (3F6.2) and
// (2F6.2), fields cut the way a fixed read cuts them (a short record is
// padded with blanks), in both blank modes: each field reads with status 0
// or 64, and a failed field leaves its value alone. Then every 4 bytes of
// the input, taken as a float's bit pattern, are written with F6.2 and F12.2:
// each field has exactly its width, and an F6.2 field that is not asterisks
// reads back with status 0 to a value that writes the same field again.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "textio/diagnostic_numbers.h"
#include "textio/edit.h"

namespace {

constexpr std::uint32_t untouched = 0x7fa5a5a5;  // a NaN no field reads as

void read_fields(std::string_view record, int count) {
    for (textio::BlankMode mode : {textio::BlankMode::null, textio::BlankMode::zero}) {
        for (int i = 0; i < count; ++i) {
            const std::size_t start = static_cast<std::size_t>(i) * 6;
            std::string field(record.substr(std::min(start, record.size()), 6));
            field.resize(6, ' ');
            float value = std::bit_cast<float>(untouched);
            const textio::ReadStatus status = textio::read_fixed_field(field, 2, mode, value);
            FUZZ_CHECK(status == textio::ReadStatus::done ||
                       status == textio::ReadStatus::conversion_error);
            if (status != textio::ReadStatus::done)
                FUZZ_CHECK(std::bit_cast<std::uint32_t>(value) == untouched);
        }
    }
}

void round_trip(float value) {
    std::string f6;
    textio::append_fixed_field(f6, value, 6, 2);
    FUZZ_CHECK(f6.size() == 6);
    std::string f12;
    textio::append_fixed_field(f12, value, 12, 2);
    FUZZ_CHECK(f12.size() == 12);
    if (f6 == "******") return;
    float back = 0.0f;
    FUZZ_CHECK(textio::read_fixed_field(f6, 2, textio::BlankMode::null, back) ==
               textio::ReadStatus::done);
    std::string again;
    textio::append_fixed_field(again, back, 6, 2);
    FUZZ_CHECK(again == f6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::size_t line_feed = rest.find('\n');
        std::string_view record = rest.substr(0, line_feed);
        rest.remove_prefix(line_feed == std::string_view::npos ? rest.size() : line_feed + 1);
        if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
        read_fields(record, 3);
        read_fields(record, 2);
    }
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t bits;
        std::memcpy(&bits, data + i, 4);
        round_trip(std::bit_cast<float>(bits));
    }
    return 0;
}
