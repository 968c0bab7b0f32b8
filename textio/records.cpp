// Record transfers: building records from values, filling targets from
// records.

#include "textio/records.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "textio/diagnostics.h"
#include "textio/edit.h"
#include "textio/freeform.h"
#include "textio/unit_io.h"
#include "textio/units.h"

namespace textio {
namespace {

constexpr std::size_t free_record_limit = 80;
constexpr std::string_view record_end = "\r\n";
constexpr int conversion_error = 64;

// The record being built or cut, kept between transfers so that its memory
// is reused.
std::string record;
std::string padded_field;

void put(int unit) {
    record.append(record_end);
    detail::put_record(unit, record);
}

bool has_data_items(const Layout& layout) {
    for (const LayoutItem& item : layout) {
        if (item.repeat > 0) return true;
    }
    return false;
}

// A value of another kind than its item fills the field with asterisks.
void append_field(const LayoutItem& item, const OutValue& value) {
    switch (item.kind) {
        case ItemKind::A:
            if (const auto* text = std::get_if<std::string_view>(&value)) {
                return append_text_field(record, *text, item.width);
            }
            break;
        case ItemKind::I:
            if (const auto* integer = std::get_if<std::int32_t>(&value)) {
                return append_integer_field(record, *integer, item.width);
            }
            break;
        case ItemKind::F:
            if (const auto* real = std::get_if<float>(&value)) {
                return append_fixed_field(record, *real, item.width, item.decimals);
            }
            break;
    }
    record.append(static_cast<std::size_t>(item.width), '*');
}

// Builds the records of a fixed-field write. Every record but the last is
// put; the last one stays in `record` for the caller to end or hold open.
void build_fixed(int unit, const Layout& layout, std::span<const OutValue> values) {
    record.clear();
    if (!has_data_items(layout)) return;
    std::size_t next = 0;
    for (;;) {
        for (const LayoutItem& item : layout) {
            int r = 0;
            if (item.kind == ItemKind::F && item.width > 0) {
                // The real values of an F item go into blanks made at once.
                const auto width = static_cast<std::size_t>(item.width);
                std::size_t reals = 0;
                while (reals < static_cast<std::size_t>(item.repeat) && next + reals < values.size() &&
                       std::holds_alternative<float>(values[next + reals])) {
                    ++reals;
                }
                std::size_t start = record.size();
                record.resize(start + reals * width, ' ');
                for (; static_cast<std::size_t>(r) < reals; ++r, start += width) {
                    put_fixed_field(record.data() + start, std::get<float>(values[next++]), item.width,
                                    item.decimals);
                }
            }
            for (; r < item.repeat; ++r) {
                if (next == values.size()) return;
                append_field(item, values[next++]);
            }
        }
        if (next == values.size()) return;
        // Values left at the end of the layout: a new record, the layout again.
        put(unit);
        record.clear();
    }
}

// Starts a new free-form record when `size` more characters do not fit.
void make_room(int unit, std::size_t size) {
    if (record.size() > 1 && record.size() + size > free_record_limit) {
        put(unit);
        record.assign(1, ' ');
    }
}

void append_free_text(int unit, std::string_view text) {
    make_room(unit, text.size());
    // A text longer than a whole record goes on in the next ones.
    while (record.size() + text.size() > free_record_limit) {
        const std::size_t part = free_record_limit - record.size();
        record.append(text.substr(0, part));
        text.remove_prefix(part);
        put(unit);
        record.assign(1, ' ');
    }
    record.append(text);
}

[[noreturn]] void end_read(int unit, int status) {
    end_run(status == read_end_of_file ? 24 : status, unit);
}

int read_integer_field(std::string_view field, BlankMode mode, std::int32_t& value) {
    std::size_t i = field.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        value = 0;
        return 0;
    }
    bool negative = false;
    if (field[i] == '+' || field[i] == '-') negative = field[i++] == '-';
    std::int64_t magnitude = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < field.size(); ++i) {
        int digit;
        if (field[i] >= '0' && field[i] <= '9') {
            digit = field[i] - '0';
        } else if (field[i] == ' ') {
            if (mode == BlankMode::null) continue;
            digit = 0;
        } else {
            return conversion_error;
        }
        magnitude = magnitude * 10 + digit;
        if (magnitude > limit) return conversion_error;
    }
    if (!negative && magnitude == limit) return conversion_error;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return 0;
}

// A text field goes into its variable left-aligned; a field wider than the
// variable gives its last characters.
void read_text_field(std::string_view field, std::span<char> target) {
    if (field.size() >= target.size()) {
        field.substr(field.size() - target.size()).copy(target.data(), target.size());
        return;
    }
    const std::size_t copied = field.copy(target.data(), field.size());
    for (std::size_t i = copied; i < target.size(); ++i) target[i] = ' ';
}

int read_field(const LayoutItem& item, std::string_view field, BlankMode mode,
               const InTarget& target) {
    if (const auto* text = std::get_if<std::span<char>>(&target)) {
        if (item.kind != ItemKind::A) return conversion_error;
        read_text_field(field, *text);
        return 0;
    }
    if (item.kind == ItemKind::A) return conversion_error;
    if (item.kind == ItemKind::I) {
        std::int32_t value = 0;
        if (const int status = read_integer_field(field, mode, value)) return status;
        if (auto* const* integer = std::get_if<std::int32_t*>(&target)) {
            **integer = value;
        } else {
            *std::get<float*>(target) = static_cast<float>(value);
        }
        return 0;
    }
    float value = 0.0f;
    if (const int status = read_fixed_field(field, item.decimals, mode, value)) return status;
    if (auto* const* real = std::get_if<float*>(&target)) {
        **real = value;
        return 0;
    }
    // An integer target takes the integer part, when there is one that fits.
    const double whole = value;
    if (!(whole >= -2147483648.0 && whole < 2147483648.0)) return conversion_error;
    *std::get<std::int32_t*>(target) = static_cast<std::int32_t>(value);
    return 0;
}

// The field at `position`, as if the record went on with blanks.
std::string_view cut_field(std::string_view line, std::size_t position, std::size_t width) {
    if (position + width <= line.size()) return line.substr(position, width);
    padded_field.assign(position < line.size() ? line.substr(position) : std::string_view());
    padded_field.resize(width, ' ');
    return padded_field;
}

}  // namespace

void write_fixed(int unit, const Layout& layout, std::span<const OutValue> values) {
    build_fixed(unit, layout, values);
    put(unit);
}

void write_fixed(int unit, const Layout& layout, std::initializer_list<OutValue> values) {
    write_fixed(unit, layout, std::span<const OutValue>(values.begin(), values.size()));
}

void write_prompt(int unit, const Layout& layout, std::initializer_list<OutValue> values) {
    build_fixed(unit, layout, std::span<const OutValue>(values.begin(), values.size()));
    detail::hold_open_record(unit, record);
}

void write_free(int unit, std::span<const OutValue> values) {
    // Every free-form record begins with a blank.
    record.assign(1, ' ');
    for (const OutValue& value : values) {
        if (const auto* text = std::get_if<std::string_view>(&value)) {
            append_free_text(unit, *text);
        } else if (const auto* integer = std::get_if<std::int32_t>(&value)) {
            make_room(unit, 12);
            append_integer_field(record, *integer, 12);
        } else {
            make_room(unit, 15);
            append_fixed_field(record, std::get<float>(value), 15, 6);
        }
    }
    put(unit);
}

void write_free(int unit, std::initializer_list<OutValue> values) {
    write_free(unit, std::span<const OutValue>(values.begin(), values.size()));
}

ReadResult read_free(int unit, std::span<const InTarget> targets, StatusRequest request,
                     UnquotedText unquoted) {
    const detail::InputSide input = detail::input_side(unit);
    const ReadResult result = scan_free(input.records, targets, unquoted);
    if (result.status != read_done && request == StatusRequest::none) end_read(unit, result.status);
    return result;
}

ReadResult read_fixed(int unit, const Layout& layout, std::span<const InTarget> targets,
                      StatusRequest request) {
    const detail::InputSide input = detail::input_side(unit);
    ReadResult result;
    const auto fail = [&](int status) {
        if (request == StatusRequest::none) end_read(unit, status);
        result.status = status;
        return result;
    };
    std::string_view line;
    if (const int status = input.records.next_record(line)) return fail(status);
    if (!has_data_items(layout)) return result;
    std::size_t next = 0;
    for (;;) {
        std::size_t position = 0;
        for (const LayoutItem& item : layout) {
            const auto width = static_cast<std::size_t>(item.width);
            for (int r = 0; r < item.repeat; ++r, position += width) {
                if (next == targets.size()) return result;
                const std::string_view field = cut_field(line, position, width);
                if (const int status = read_field(item, field, input.mode, targets[next])) {
                    return fail(status);
                }
                result.items_done = static_cast<int>(++next);
            }
        }
        if (next == targets.size()) return result;
        // Targets left at the end of the layout: the next record, the layout again.
        if (const int status = input.records.next_record(line)) return fail(status);
    }
}

}  // namespace textio
