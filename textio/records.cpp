// Record transfers: building records from values, filling targets from
// records.

#include "textio/records.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "textio/diagnostics.h"
#include "textio/edit.h"
#include "textio/freeform.h"
#include "textio/unit_io.h"
#include "textio/units.h"

namespace textio {
namespace {

constexpr std::size_t free_record_limit = 80;
constexpr std::string_view record_end = "\r\n";
constexpr ReadStatus conversion_error = ReadStatus::conversion_error;

bool has_data_items(const Layout& layout) {
    for (const LayoutItem& item : layout) {
        if (item.repeat > 0) return true;
    }
    return false;
}

// A layout of one F item (a day of a month file): its reals are written and
// read without a choice per field.
bool is_real_item(const Layout& layout) {
    return layout.size() == 1 && layout.front().kind == ItemKind::F && layout.front().width > 0 &&
           layout.front().repeat > 0;
}

// A value of another kind than its item fills the field with asterisks.
void append_field(std::string& record, const LayoutItem& item, const OutValue& value) {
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

// The reals at the front of `values` for an F item, written into blanks
// made for all of them at once. Returns how many there were.
std::size_t append_real_fields(std::string& record, const LayoutItem& item,
                               std::span<const OutValue> values) {
    std::size_t reals = 0;
    while (reals < values.size() && std::holds_alternative<float>(values[reals])) ++reals;
    const auto width = static_cast<std::size_t>(item.width);
    std::size_t start = record.size();
    record.resize(start + reals * width, ' ');
    for (std::size_t i = 0; i < reals; ++i, start += width) {
        put_fixed_field(record.data() + start, std::get<float>(values[i]), item.width,
                        item.decimals);
    }
    return reals;
}

// The fields of one layout item, its repeat count expanded, for `values`
// (no more of them than the item has fields).
void append_item(std::string& record, const LayoutItem& item, std::span<const OutValue> values) {
    std::size_t done = 0;
    if (item.kind == ItemKind::F && item.width > 0) done = append_real_fields(record, item, values);
    for (const OutValue& value : values.subspan(done)) append_field(record, item, value);
}

// Builds the records of one write in the unit's record buffer and hands
// them to the unit.
class RecordWriter {
public:
    explicit RecordWriter(int unit) : unit_(unit), record_(detail::output_record(unit)) {}
    // Records put are appended to `text` instead, each with its line end.
    explicit RecordWriter(std::string& text) : record_(own_record_), text_(&text) {}

    // The records of a fixed-field write. Every record but the last is put;
    // the last one stays in the buffer for the caller to end or hold open.
    void build_fixed(const Layout& layout, std::span<const OutValue> values);
    // The records of a free-form write, the last one put too.
    void write_free(std::span<const OutValue> values);
    // The records of reals that one F item takes, put: a record for each
    // repeat of the item, the last one with what is left. False, with
    // nothing written, for any other layout.
    bool write_reals(const Layout& layout, std::span<const float> values);

    void put() {
        record_.append(record_end);
        if (text_) {
            text_->append(record_);
        } else {
            detail::put_record(unit_, record_);
        }
    }
    void hold_open() { detail::hold_open_record(unit_, record_); }

private:
    void make_room(std::size_t size);
    void append_free_text(std::string_view text);

    int unit_ = 0;
    std::string own_record_;
    std::string& record_;
    std::string* text_ = nullptr;
};

void RecordWriter::build_fixed(const Layout& layout, std::span<const OutValue> values) {
    record_.clear();
    if (!has_data_items(layout)) return;
    std::size_t next = 0;
    for (;;) {
        for (const LayoutItem& item : layout) {
            const std::size_t fields = item.repeat > 0 ? static_cast<std::size_t>(item.repeat) : 0;
            const std::size_t count = std::min(fields, values.size() - next);
            append_item(record_, item, values.subspan(next, count));
            next += count;
            if (next == values.size()) return;
        }
        // Values left at the end of the layout: a new record, the layout again.
        put();
        record_.clear();
    }
}

bool RecordWriter::write_reals(const Layout& layout, std::span<const float> values) {
    if (values.empty() || !is_real_item(layout)) return false;
    const LayoutItem& item = layout.front();
    const auto width = static_cast<std::size_t>(item.width);
    const auto per_record = static_cast<std::size_t>(item.repeat);
    const std::size_t records = (values.size() + per_record - 1) / per_record;
    // Every record of the write goes to the unit at once, each one ended.
    record_.assign(values.size() * width + records * record_end.size(), ' ');
    char* out = record_.data();
    for (std::size_t first = 0; first < values.size(); first += per_record) {
        for (const float value :
             values.subspan(first, std::min(per_record, values.size() - first))) {
            put_fixed_field(out, value, item.width, item.decimals);
            out += width;
        }
        out = std::copy(record_end.begin(), record_end.end(), out);
    }
    detail::put_record(unit_, record_);
    return true;
}

// Starts a new free-form record when `size` more characters do not fit.
void RecordWriter::make_room(std::size_t size) {
    if (record_.size() > 1 && record_.size() + size > free_record_limit) {
        put();
        record_.assign(1, ' ');
    }
}

void RecordWriter::append_free_text(std::string_view text) {
    make_room(text.size());
    // A text longer than a whole record goes on in the next ones.
    while (record_.size() + text.size() > free_record_limit) {
        const std::size_t part = free_record_limit - record_.size();
        record_.append(text.substr(0, part));
        text.remove_prefix(part);
        put();
        record_.assign(1, ' ');
    }
    record_.append(text);
}

void RecordWriter::write_free(std::span<const OutValue> values) {
    // Every free-form record begins with a blank.
    record_.assign(1, ' ');
    for (const OutValue& value : values) {
        if (const auto* text = std::get_if<std::string_view>(&value)) {
            append_free_text(*text);
        } else if (const auto* integer = std::get_if<std::int32_t>(&value)) {
            make_room(12);
            append_integer_field(record_, *integer, 12);
        } else {
            make_room(15);
            append_fixed_field(record_, std::get<float>(value), 15, 6);
        }
    }
    put();
}

ReadStatus read_integer_field(std::string_view field, BlankMode mode, std::int32_t& value) {
    std::size_t i = field.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        value = 0;
        return ReadStatus::done;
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
    return ReadStatus::done;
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

ReadStatus read_field(const LayoutItem& item, std::string_view field, BlankMode mode,
                      const InTarget& target) {
    if (const auto* text = std::get_if<std::span<char>>(&target)) {
        if (item.kind != ItemKind::A) return conversion_error;
        read_text_field(field, *text);
        return ReadStatus::done;
    }
    if (item.kind == ItemKind::A) return conversion_error;
    if (item.kind == ItemKind::I) {
        std::int32_t value = 0;
        if (const ReadStatus status = read_integer_field(field, mode, value);
            status != ReadStatus::done) {
            return status;
        }
        if (auto* const* integer = std::get_if<std::int32_t*>(&target)) {
            **integer = value;
        } else {
            *std::get<float*>(target) = static_cast<float>(value);
        }
        return ReadStatus::done;
    }
    float value = 0.0f;
    if (const ReadStatus status = read_fixed_field(field, item.decimals, mode, value);
        status != ReadStatus::done) {
        return status;
    }
    if (auto* const* real = std::get_if<float*>(&target)) {
        **real = value;
        return ReadStatus::done;
    }
    // An integer target takes the integer part, when there is one that fits.
    const double whole = value;
    if (!(whole >= -2147483648.0 && whole < 2147483648.0)) return conversion_error;
    *std::get<std::int32_t*>(target) = static_cast<std::int32_t>(value);
    return ReadStatus::done;
}

// The fields of a record that one F item covers whole, one for each of
// `values`: no field cut short, no choice per field. False when the record
// is shorter or a field does not read; the general reading then goes over
// it again, fills the same values and stops where this one did.
bool read_real_fields(std::string_view line, const LayoutItem& item, BlankMode mode, float* values,
                      std::size_t count) {
    const auto width = static_cast<std::size_t>(item.width);
    if (line.size() < width * count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view field(line.data() + i * width, width);
        if (read_fixed_field(field, item.decimals, mode, values[i]) != ReadStatus::done)
            return false;
    }
    return true;
}

// The field at `position`, as if the record went on with blanks (made in
// `padded_field`).
std::string_view cut_field(std::string_view line, std::size_t position, std::size_t width,
                           std::string& padded_field) {
    if (position + width <= line.size()) return line.substr(position, width);
    padded_field.assign(position < line.size() ? line.substr(position) : std::string_view());
    padded_field.resize(width, ' ');
    return padded_field;
}

}  // namespace

void end_read(int unit, ReadStatus status) { end_run(diagnostic_of(status), unit); }

namespace {

// A fixed-field read that stopped on `status`: the run ends, or the caller
// is told how far the read got.
ReadResult stopped(int unit, StatusRequest request, ReadResult result, ReadStatus status) {
    if (request == StatusRequest::none) end_read(unit, status);
    result.status = status;
    return result;
}

}  // namespace

void write_fixed(int unit, const Layout& layout, std::span<const OutValue> values) {
    RecordWriter writer(unit);
    writer.build_fixed(layout, values);
    writer.put();
}

void write_fixed(int unit, const Layout& layout, std::initializer_list<OutValue> values) {
    write_fixed(unit, layout, std::span<const OutValue>(values.begin(), values.size()));
}

void write_fixed(int unit, const Layout& layout, std::span<const float> values) {
    if (RecordWriter(unit).write_reals(layout, values)) return;
    const std::vector<OutValue> record(values.begin(), values.end());
    write_fixed(unit, layout, record);
}

void write_prompt(int unit, const Layout& layout, std::initializer_list<OutValue> values) {
    RecordWriter writer(unit);
    writer.build_fixed(layout, std::span<const OutValue>(values.begin(), values.size()));
    writer.hold_open();
}

void write_free(int unit, std::span<const OutValue> values) {
    RecordWriter(unit).write_free(values);
}

void write_free(int unit, std::initializer_list<OutValue> values) {
    write_free(unit, std::span<const OutValue>(values.begin(), values.size()));
}

std::string fixed_records(const Layout& layout, std::span<const OutValue> values) {
    std::string text;
    RecordWriter writer(text);
    writer.build_fixed(layout, values);
    writer.put();
    return text;
}

std::string free_records(std::span<const OutValue> values) {
    std::string text;
    RecordWriter(text).write_free(values);
    return text;
}

std::string free_records(std::initializer_list<OutValue> values) {
    return free_records(std::span<const OutValue>(values.begin(), values.size()));
}

ReadStatus read_record(int unit, std::string& record) {
    std::string_view taken;
    const ReadStatus status = detail::input_side(unit).records.next_record(taken);
    if (status == ReadStatus::done) record.assign(taken);
    return status;
}

ReadResult read_free(int unit, std::span<const InTarget> targets, StatusRequest request,
                     UnquotedText unquoted) {
    const detail::InputSide input = detail::input_side(unit);
    const ReadResult result = scan_free(input.records, targets, unquoted);
    if (result.status != ReadStatus::done && request == StatusRequest::none)
        end_read(unit, result.status);
    return result;
}

ReadStatus skip_to_end(int unit) { return detail::take_rest(unit); }

ReadResult read_fixed(int unit, const Layout& layout, std::span<const InTarget> targets,
                      StatusRequest request) {
    const detail::InputSide input = detail::input_side(unit);
    ReadResult result;
    const auto fail = [&](ReadStatus status) { return stopped(unit, request, result, status); };
    std::string_view line;
    if (const ReadStatus status = input.records.next_record(line); status != ReadStatus::done) {
        return fail(status);
    }
    if (!has_data_items(layout)) return result;
    std::size_t next = 0;
    for (;;) {
        std::size_t position = 0;
        for (const LayoutItem& item : layout) {
            const auto width = static_cast<std::size_t>(item.width);
            for (int r = 0; r < item.repeat; ++r, position += width) {
                if (next == targets.size()) return result;
                const std::string_view field = cut_field(line, position, width, input.padded_field);
                if (const ReadStatus status = read_field(item, field, input.mode, targets[next]);
                    status != ReadStatus::done) {
                    return fail(status);
                }
                result.items_done = static_cast<int>(++next);
            }
        }
        if (next == targets.size()) return result;
        // Targets left at the end of the layout: the next record, the layout again.
        if (const ReadStatus status = input.records.next_record(line); status != ReadStatus::done) {
            return fail(status);
        }
    }
}

ReadResult read_fixed(int unit, const Layout& layout, std::span<float> values,
                      StatusRequest request) {
    if (!is_real_item(layout)) {
        std::vector<InTarget> targets;
        for (float& value : values) targets.emplace_back(&value);
        return read_fixed(unit, layout, targets, request);
    }
    const detail::InputSide input = detail::input_side(unit);
    const LayoutItem& item = layout.front();
    const auto width = static_cast<std::size_t>(item.width);
    const auto per_record = static_cast<std::size_t>(item.repeat);
    ReadResult result;
    const auto fail = [&](ReadStatus status) { return stopped(unit, request, result, status); };
    std::string_view line;
    for (std::size_t first = 0; first < values.size(); first += per_record) {
        if (const ReadStatus status = input.records.next_record(line); status != ReadStatus::done)
            return fail(status);
        float* const record = values.data() + first;
        const std::size_t count = std::min(per_record, values.size() - first);
        if (!read_real_fields(line, item, input.mode, record, count)) {
            // Field by field, a short record going on with blanks.
            for (std::size_t i = 0; i < count; ++i) {
                const std::string_view field =
                    cut_field(line, i * width, width, input.padded_field);
                if (const ReadStatus status =
                        read_fixed_field(field, item.decimals, input.mode, record[i]);
                    status != ReadStatus::done) {
                    return fail(status);
                }
                result.items_done = static_cast<int>(first + i + 1);
            }
        }
        result.items_done = static_cast<int>(first + count);
    }
    return result;
}

}  // namespace textio
