// Free-form scanning: values found by their separators, not by columns.
#include "textio/freeform.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <variant>

#include "textio/ascii.h"
#include "textio/decimal.h"
#include "textio/diagnostic_numbers.h"

namespace textio {
namespace {

constexpr ReadStatus syntax_error = ReadStatus::syntax_error;
constexpr ReadStatus conversion_error = ReadStatus::conversion_error;

constexpr std::size_t max_value_length = max_free_value_length;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// A number ends at a slash, which also ends the read; a text value runs
// through slashes, since file names are full of them.
bool ends_number(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool ends_text(char c) { return is_blank(c) || c == ','; }

const char* skip_blanks_in(const char* p, const char* end) {
    while (p != end && is_blank(*p)) ++p;
    return p;
}

bool is_text(const InTarget& target) { return std::holds_alternative<std::span<char>>(target); }

// A numeric token may hold digits, signs, at most one point, at most one
// exponent letter and the star of a repeat; anything else cannot occur in
// it. Sets `real_form` when it has a point or an exponent.
ReadStatus check_number(std::string_view token, bool& real_form) {
    int points = 0;
    int exponents = 0;
    for (const char c : token) {
        if (c == '.') {
            ++points;
        } else if (is_exponent_letter(c)) {
            ++exponents;
        } else if (!is_digit(c) && c != '+' && c != '-' && c != '*') {
            return syntax_error;
        }
    }
    if (points > 1 || exponents > 1) return syntax_error;
    real_form = points + exponents > 0;
    return ReadStatus::done;
}

// A real beyond single precision reads as infinity of its sign: the reader
// of the value judges it, not the record layer.
ReadStatus read_real(std::string_view number, float& out) {
    return read_decimal(number, 0, out) ? ReadStatus::done : conversion_error;
}

ReadStatus read_integer(std::string_view number, bool real_form, std::int32_t& out) {
    if (real_form) {
        // The integer part of a real, truncated toward zero: 1990.9 gives 1990.
        double value = 0;
        if (!read_decimal(number, 0, value)) return conversion_error;
        value = std::trunc(value);
        if (!(value >= -2147483648.0 && value <= 2147483647.0)) return conversion_error;
        out = static_cast<std::int32_t>(value);
        return ReadStatus::done;
    }
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        // from_chars takes a '-' here, but "+-5" is no number.
        if (!number.empty() && number.front() == '-') return conversion_error;
    }
    std::int32_t value = 0;
    const char* const end = number.data() + number.size();
    const auto [stop, ec] = std::from_chars(number.data(), end, value);
    if (ec != std::errc{} || stop != end) return conversion_error;
    out = value;
    return ReadStatus::done;
}

void fill_text(std::span<char> target, std::string_view value) {
    const std::size_t kept = std::min(target.size(), value.size());
    std::copy_n(value.begin(), kept, target.begin());
    std::fill(target.begin() + static_cast<std::ptrdiff_t>(kept), target.end(), ' ');
}

// Puts one value into a target. Nothing is written when it fails.
ReadStatus store(std::string_view value, const InTarget& target) {
    if (const auto* text = std::get_if<std::span<char>>(&target)) {
        fill_text(*text, value);
        return ReadStatus::done;
    }
    bool real_form = false;
    if (const ReadStatus status = check_number(value, real_form); status != ReadStatus::done)
        return status;
    if (float* const* real = std::get_if<float*>(&target)) return read_real(value, **real);
    return read_integer(value, real_form, *std::get<std::int32_t*>(target));
}

// One item of the records: `count` copies of a value, or of a null value
// when `value` is empty. A count of 0 is the slash that ends the read.
struct Item {
    int count = 0;
    std::optional<std::string_view> value;
    bool last = false;  // a slash follows: the read ends after this item
};

// The current record and the place reached in it.
class Scanner {
public:
    Scanner(RecordSource& source, UnquotedText unquoted) : source_(source), unquoted_(unquoted) {}

    ReadStatus next_record() {
        position_ = 0;
        return source_.next_record(record_);
    }

    // The common record of a series, taken whole: blanks, then plain
    // decimals separated by blanks or tabs with at most one comma among
    // them, one for each target, every target real. What follows the last
    // one is never looked at, as in any read. False for any other record,
    // which the general scan then reads from its start; the targets it
    // filled meanwhile get the same values again.
    bool take_plain_record(std::span<const InTarget> targets);
    // The general scan: item by item, records fetched as needed.
    ReadResult scan_items(std::span<const InTarget> targets);

private:
    // Passes the separator after the previous item and the blanks before
    // the next one, fetching records as needed.
    ReadStatus begin_item();
    // Most values of a series: a plain decimal for a real target, read at
    // once without the general checks, which would come to the same value.
    // False, with nothing moved or written, for anything else.
    bool take_plain_number(float& value, bool& last);
    // Reads the item that begins here for `target`. The value it returns
    // stays valid until the next call.
    ReadStatus finish_item(const InTarget& target, Item& item);
    // The next item for `target`: a plain decimal for a real target goes
    // straight into it (an item of one with no value left to store).
    ReadStatus take_item(const InTarget& target, Item& item);
    bool at_record_end() const { return position_ == record_.size(); }
    char peek() const { return record_[position_]; }

    // Moves to the next character that is no blank or tab, fetching records
    // as needed: a record end is one more blank.
    ReadStatus skip_blanks();
    ReadStatus scan_repeat(int& count, bool& found);
    ReadStatus scan_number(std::string_view& value, bool& last);
    ReadStatus scan_text(std::string_view& value);
    ReadStatus scan_quoted(std::string_view& value);

    RecordSource& source_;
    UnquotedText unquoted_;
    std::string_view record_;
    std::size_t position_ = 0;
    // A comma that gave a null value is also the separator after it.
    bool separated_ = true;
    // A quoted value, which may span records and loses its doubled marks.
    std::array<char, max_value_length> quoted_;
};

ReadStatus Scanner::skip_blanks() {
    for (;;) {
        while (!at_record_end() && is_blank(peek())) ++position_;
        if (!at_record_end()) return ReadStatus::done;
        if (const ReadStatus status = next_record(); status != ReadStatus::done) return status;
    }
}

ReadStatus Scanner::begin_item() {
    if (!separated_) {
        if (const ReadStatus status = skip_blanks(); status != ReadStatus::done) return status;
        if (peek() == ',') ++position_;
    }
    separated_ = false;
    return skip_blanks();
}

bool Scanner::take_plain_number(float& value, bool& last) {
    float number = 0.0f;
    const char* const end = record_.data() + record_.size();
    const char* const stop = scan_plain_decimal(record_.data() + position_, end, 0, number);
    if (stop == nullptr || (stop != end && !ends_number(*stop))) return false;
    position_ = static_cast<std::size_t>(stop - record_.data());
    if (!at_record_end() && peek() == '/') {
        ++position_;
        last = true;
    }
    value = number;
    return true;
}

bool Scanner::take_plain_record(std::span<const InTarget> targets) {
    const char* const end = record_.data() + record_.size();
    const char* p = skip_blanks_in(record_.data(), end);
    bool first = true;
    for (const InTarget& target : targets) {
        float* const* real = std::get_if<float*>(&target);
        if (real == nullptr) return false;
        if (!first) {
            // The separator: blanks, at most one comma, blanks.
            const char* const behind = p;
            p = skip_blanks_in(p, end);
            if (p != end && *p == ',') p = skip_blanks_in(p + 1, end);
            if (p == behind || p == end) return false;
        }
        first = false;
        float value = 0.0f;
        const char* const stop = scan_plain_decimal(p, end, 0, value);
        if (stop == nullptr || (stop != end && !ends_number(*stop))) return false;
        **real = value;
        p = stop;
    }
    return true;
}

ReadStatus Scanner::take_item(const InTarget& target, Item& item) {
    item = Item{};
    if (const ReadStatus status = begin_item(); status != ReadStatus::done) return status;
    float* const* real = std::get_if<float*>(&target);
    if (real != nullptr && take_plain_number(**real, item.last)) {
        item.count = 1;
        return ReadStatus::done;
    }
    return finish_item(target, item);
}

ReadResult Scanner::scan_items(std::span<const InTarget> targets) {
    ReadResult result;
    Item item;
    for (const InTarget& target : targets) {
        if (item.count == 0) {
            if (item.last) break;
            if (const ReadStatus status = take_item(target, item); status != ReadStatus::done) {
                result.status = status;
                return result;
            }
            if (item.count == 0) break;
        }
        if (item.value) {
            if (const ReadStatus status = store(*item.value, target); status != ReadStatus::done) {
                result.status = status;
                return result;
            }
        }
        --item.count;
        ++result.items_done;
    }
    return result;
}

ReadStatus Scanner::finish_item(const InTarget& target, Item& item) {
    const bool text = is_text(target);
    if (peek() == ',') {
        ++position_;
        separated_ = true;
        item.count = 1;
        return ReadStatus::done;
    }
    if (peek() == '/' && !text) return ReadStatus::done;

    bool repeated = false;
    if (const ReadStatus status = scan_repeat(item.count, repeated); status != ReadStatus::done)
        return status;
    if (repeated) {
        // r* with nothing after it stands for r null values.
        if (at_record_end() || ends_text(peek())) return ReadStatus::done;
        if (peek() == '/' && !text) {
            ++position_;
            item.last = true;
            return ReadStatus::done;
        }
    }
    std::string_view value;
    const ReadStatus status = text ? scan_text(value) : scan_number(value, item.last);
    item.value = value;
    return status;
}

ReadStatus Scanner::scan_repeat(int& count, bool& found) {
    count = 1;
    std::size_t end = position_;
    while (end < record_.size() && is_digit(record_[end])) ++end;
    found = end > position_ && end < record_.size() && record_[end] == '*';
    if (!found) return ReadStatus::done;
    const auto [stop, ec] =
        std::from_chars(record_.data() + position_, record_.data() + end, count);
    if (ec != std::errc{} || count == 0) return conversion_error;
    position_ = end + 1;
    return ReadStatus::done;
}

ReadStatus Scanner::scan_number(std::string_view& value, bool& last) {
    const std::size_t start = position_;
    while (!at_record_end() && !ends_number(peek())) ++position_;
    value = record_.substr(start, position_ - start);
    if (!at_record_end() && peek() == '/') {
        ++position_;
        last = true;
    }
    return value.size() > max_value_length ? syntax_error : ReadStatus::done;
}

ReadStatus Scanner::scan_text(std::string_view& value) {
    if (peek() == '\'' || peek() == '"') return scan_quoted(value);
    const std::size_t start = position_;
    if (unquoted_ == UnquotedText::to_line_end) {
        position_ = record_.size();
        std::size_t end = position_;
        while (end > start && is_blank(record_[end - 1])) --end;
        value = record_.substr(start, end - start);
    } else {
        while (!at_record_end() && !ends_text(peek())) ++position_;
        value = record_.substr(start, position_ - start);
    }
    return value.size() > max_value_length ? syntax_error : ReadStatus::done;
}

ReadStatus Scanner::scan_quoted(std::string_view& value) {
    const char mark = peek();
    ++position_;
    std::size_t length = 0;
    for (;;) {
        // The value goes on in the next record; the record end is no part of it.
        if (at_record_end()) {
            if (const ReadStatus status = next_record(); status != ReadStatus::done) return status;
            continue;
        }
        const char c = record_[position_++];
        if (c == mark) {
            if (at_record_end() || peek() != mark) break;
            ++position_;  // a doubled mark stands for one
        }
        if (length == quoted_.size()) return syntax_error;
        quoted_[length++] = c;
    }
    value = {quoted_.data(), length};
    return ReadStatus::done;
}

}  // namespace

ReadResult scan_free(RecordSource& source, std::span<const InTarget> targets,
                     UnquotedText unquoted) {
    Scanner scanner(source, unquoted);
    if (const ReadStatus status = scanner.next_record(); status != ReadStatus::done)
        return {status, 0};
    if (scanner.take_plain_record(targets))
        return {ReadStatus::done, static_cast<int>(targets.size())};
    return scanner.scan_items(targets);
}

}  // namespace textio
