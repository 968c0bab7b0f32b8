#include "apps/mkseries/join.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

namespace mkseries {
namespace {

namespace chrono = std::chrono;

// A column the values need, as the tables name it: an addend or a flag.
struct RawColumn {
    std::string name;
    bool is_value = false;  // an addend of a value column
    bool is_flag = false;   // a flag column
    std::size_t input = 0;  // the one input that holds it
};

// What one day holds of every raw column: the value (none when missing) or
// whether the flag is accepted; `held` says whether the day's input for it
// had the day.
struct RawField {
    std::optional<Decimal> value;
    bool held = false;
    bool flag_accepted = false;
};

using DayKey = std::pair<std::string, int>;  // station, days since 1970

struct JoinedDay {
    chrono::year_month_day date;
    std::size_t first_field = 0;  // in JoinedDays::fields
    std::size_t input = 0;        // the last input that held the day
    int line = 0;                 // of the day in that input
};

// The days in order, their fields side by side in one pool: a day's fields
// are one per raw column from its first_field on. A deque grows without
// moving what it holds.
struct JoinedDays {
    std::map<DayKey, JoinedDay> by_key;
    std::deque<RawField> fields;
};

std::size_t raw_index(const std::vector<RawColumn>& raw, const std::string& name) {
    return static_cast<std::size_t>(
        std::find_if(raw.begin(), raw.end(), [&](const RawColumn& c) { return c.name == name; }) -
        raw.begin());
}

void add_raw(std::vector<RawColumn>& raw, const std::string& name, bool is_value) {
    const auto at = raw_index(raw, name);
    if (at == raw.size()) raw.push_back({name});
    (is_value ? raw[at].is_value : raw[at].is_flag) = true;
}

std::vector<std::string> file_names(const std::vector<InputText>& inputs) {
    std::vector<std::string> names;
    for (const auto& input : inputs) names.push_back(input.file_name);
    return names;
}

// Every column the values need, each with the one input that holds it.
std::string place_columns(const std::vector<InputText>& inputs,
                          const std::vector<TableHeader>& headers, std::vector<RawColumn>& raw) {
    for (auto& column : raw) {
        std::vector<std::size_t> holders;
        for (std::size_t i = 0; i < headers.size(); ++i)
            if (column_index(headers[i], column.name)) holders.push_back(i);
        if (holders.size() > 1)
            return "the column " + quoted(column.name) + " is in " + inputs[holders[0]].file_name +
                   " and in " + inputs[holders[1]].file_name +
                   ": name columns that only one input holds";
        if (holders.empty() && (headers[0].line == 0 || inputs.size() == 1))
            return no_column(inputs[0], headers[0], column.name);
        if (holders.empty())
            return "no column " + quoted(column.name) + " in the headers of " +
                   list_of(file_names(inputs));
        column.input = holders[0];
    }
    return {};
}

// A station value names a folder's entry: nothing that leads elsewhere.
bool safe_station(std::string_view station) {
    if (station == "." || station.find("..") != std::string_view::npos) return false;
    return std::none_of(station.begin(), station.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

std::string day_name(const DayKey& key, chrono::year_month_day date) {
    return "the date " + iso_date(date) +
           (key.first.empty() ? std::string() : " of station " + quoted(key.first));
}

bool same_field(const RawField& a, const RawField& b) {
    if (a.flag_accepted != b.flag_accepted || a.value.has_value() != b.value.has_value())
        return false;
    return !a.value || same_value(*a.value, *b.value);
}

// Joins the rows of one input after another into the days, row by row.
// The first fault in an input's rows is kept for when the whole input has
// been read: a fault in the table itself comes first, wherever it is.
class InputJoiner {
public:
    InputJoiner(const ValueRules& rules, const std::vector<RawColumn>& raw, bool by_station,
                JoinedDays& days)
        : rules_(rules),
          missing_(rules.missing_marks),
          accepted_(rules.accepted_flags),
          raw_(raw),
          by_station_(by_station),
          days_(days) {}

    void start(const InputText& input, std::size_t input_index) {
        input_ = &input;
        input_index_ = input_index;
        rows_ = 0;
        error_.clear();
        dates_repeat_ = false;
        mine_.clear();
        for (std::size_t r = 0; r < raw_.size(); ++r)
            if (raw_[r].input == input_index) mine_.push_back(r);
        fields_.resize(mine_.size());
    }
    void take(const TableRow& row) {
        ++rows_;
        if (!error_.empty()) return;
        auto fault = join(row);
        if (fault.empty()) return;
        if (by_station_ && !row.station.empty())
            failed_.try_emplace(std::string(row.station), std::move(fault));
        else
            error_ = std::move(fault);
    }
    std::size_t rows() const { return rows_; }
    const std::string& error() const { return error_; }
    // The error is a date twice with different values, in a run without
    // stations.
    bool dates_repeat() const { return dates_repeat_; }
    std::size_t repeated_rows() const { return repeated_; }
    // The stations left out, by station, with their first fault.
    const std::map<std::string, std::string>& failed() const { return failed_; }

private:
    std::string at_line(int line) const { return mkseries::at_line(input_->file_name, line); }

    // Empty when the row was joined, else its fault.
    std::string join(const TableRow& row) {
        if (by_station_ && row.station.empty())
            return at_line(row.line) + "no station in " + quoted(row.text) +
                   ": every row needs one";
        if (!row.fault.empty()) return row.fault;
        if (by_station_ && !failed_.empty() && failed_.count(std::string(row.station)) > 0)
            return {};
        if (by_station_ && !safe_station(row.station))
            return at_line(row.line) + "the station " + quoted(row.station) +
                   " cannot name a file: no / or \\, no .., no control characters";
        for (std::size_t w = 0; w < mine_.size(); ++w)
            if (auto error = read_field(row, mine_[w], row.fields[w], fields_[w]); !error.empty())
                return at_line(row.line) + error;
        const auto [entry, fresh] = days_.by_key.try_emplace(
            DayKey{row.station, chrono::sys_days{row.date}.time_since_epoch().count()});
        JoinedDay& day = entry->second;
        if (!fresh && day.input == input_index_) {
            bool same = true;
            for (std::size_t w = 0; w < mine_.size() && same; ++w)
                same = same_field(fields_[w], days_.fields[day.first_field + mine_[w]]);
            if (same) {
                ++repeated_;
                return {};
            }
            dates_repeat_ = !by_station_;
            return input_->file_name + ":" + std::to_string(day.line) + "," +
                   std::to_string(row.line) + ": " + day_name(entry->first, row.date) +
                   " occurs twice with different values";
        }
        if (fresh) {
            day.date = row.date;
            day.first_field = days_.fields.size();
            days_.fields.resize(days_.fields.size() + raw_.size());
        }
        day.input = input_index_;
        day.line = row.line;
        for (std::size_t w = 0; w < mine_.size(); ++w)
            days_.fields[day.first_field + mine_[w]] = std::move(fields_[w]);
        return {};
    }

    std::string read_field(const TableRow& row, std::size_t r, std::string_view text,
                           RawField& field) const {
        field = RawField{};
        field.held = true;
        if (raw_[r].is_flag) field.flag_accepted = accepted_.match(text, parse_decimal(text));
        if (!raw_[r].is_value || text.empty()) return {};
        auto number = parse_decimal(text, rules_.decimal_mark);
        if (missing_.match(text, number)) return {};
        field.value = std::move(number);
        if (!field.value)
            return quoted(text) + " in " + raw_[r].name +
                   " is neither a number nor a missing value: " + quoted(row.text);
        return {};
    }

    const ValueRules& rules_;
    const Marks missing_;
    const Marks accepted_;
    const std::vector<RawColumn>& raw_;
    bool by_station_;
    JoinedDays& days_;
    const InputText* input_ = nullptr;
    std::size_t input_index_ = 0;
    std::vector<std::size_t> mine_;  // the raw columns of this input, in its fields' order
    std::vector<RawField> fields_;   // the row being joined, in the same order
    std::size_t rows_ = 0;
    std::size_t repeated_ = 0;
    bool dates_repeat_ = false;
    std::string error_;
    std::map<std::string, std::string> failed_;
};

std::vector<std::string> raw_names(const std::vector<RawColumn>& raw) {
    std::vector<std::string> names;
    for (const auto& column : raw) names.push_back(column.name);
    return names;
}

// Reads one input into the days.
std::string join_input(const InputText& input, const TableHeader& header, std::size_t index,
                       const TableLayout& layout, const std::vector<RawColumn>& raw,
                       InputJoiner& joiner) {
    std::vector<std::size_t> wanted;
    for (const auto& column : raw)
        if (column.input == index) wanted.push_back(*column_index(header, column.name));
    joiner.start(input, index);
    auto error =
        read_rows(input, header, layout, wanted, [&](const TableRow& row) { joiner.take(row); });
    if (error.empty() && joiner.rows() == 0) return input.file_name + ": no rows of data";
    if (!error.empty()) return error;
    if (joiner.dates_repeat())
        if (const auto column = column_changing_where_dates_restart(
                input, header, layout, raw_names(raw)))
            return joiner.error() + "; the table seems to hold several stations: try --station " +
                   *column;
    return joiner.error();
}

// Where a value column's addends and flags lie among a day's fields.
struct ColumnFields {
    std::vector<std::size_t> addends;
    std::vector<std::optional<std::size_t>> flags;  // per addend
};

ColumnFields fields_of(const ValueColumn& column, const std::vector<RawColumn>& raw) {
    ColumnFields at;
    for (const auto& addend : column.addends) at.addends.push_back(raw_index(raw, addend));
    for (const auto& flag : column.flags)
        at.flags.push_back(flag ? std::optional(raw_index(raw, *flag)) : std::nullopt);
    return at;
}

// The value of one column on one day: none when an addend is missing or
// rejected by its flag.
std::optional<std::string> value_of(const ValueColumn& column, const ColumnFields& at,
                                    std::deque<RawField>::const_iterator fields, bool& rejected) {
    Decimal sum;
    bool missing = false;
    for (std::size_t a = 0; a < at.addends.size(); ++a) {
        const RawField& field = fields[at.addends[a]];
        if (!field.value) {
            missing = true;
            continue;
        }
        if (const auto& flag = at.flags[a]; flag) {
            const RawField& flag_field = fields[*flag];
            if (!flag_field.held || !flag_field.flag_accepted) {
                rejected = true;
                continue;
            }
        }
        sum = add(sum, *field.value);
    }
    if (missing || rejected) return std::nullopt;
    return format_decimal(multiply(sum, column.scale));
}

// The rows of every station from the joined days, and the values their
// flags rejected.
void add_dated_rows(const JoinedDays& days, const ValueRules& rules,
                    const std::vector<RawColumn>& raw,
                    const std::map<std::string, std::string>& failed, JoinResult& result) {
    result.flag_rejected.assign(rules.columns.size(), 0);
    std::vector<ColumnFields> column_fields;
    for (const auto& column : rules.columns) column_fields.push_back(fields_of(column, raw));
    for (auto day = days.by_key.begin(); day != days.by_key.end(); ++day) {
        const std::string& station = day->first.first;
        if (!failed.empty() && failed.count(station) > 0) {
            day = std::prev(days.by_key.lower_bound(DayKey{station, INT_MAX}));
            continue;
        }
        if (result.stations.empty() || result.stations.back().station != station) {
            const auto end = days.by_key.lower_bound(DayKey{station, INT_MAX});
            result.stations.push_back({station, {}});
            result.stations.back().rows.reserve(static_cast<std::size_t>(std::distance(day, end)));
        }
        DatedRow row{day->second.date, {}};
        row.values.reserve(rules.columns.size());
        for (std::size_t c = 0; c < rules.columns.size(); ++c) {
            bool rejected = false;
            row.values.push_back(value_of(rules.columns[c], column_fields[c],
                                          days.fields.begin() + day->second.first_field, rejected));
            result.flag_rejected[c] += rejected;
        }
        result.stations.back().rows.push_back(std::move(row));
    }
}

}  // namespace

Marks::Marks(const std::vector<std::string>& marks) {
    for (const auto& mark : marks) {
        if (const auto number = parse_decimal(mark))
            numbers_.push_back(*number);
        else
            words_.push_back(mark);
    }
}

bool Marks::match(std::string_view text, const std::optional<Decimal>& number) const {
    if (number)
        return std::any_of(numbers_.begin(), numbers_.end(),
                           [&](const Decimal& mark) { return same_value(*number, mark); });
    return std::find(words_.begin(), words_.end(), text) != words_.end();
}

bool matches_mark(std::string_view text, const std::vector<std::string>& marks, DecimalMark mark) {
    return Marks(marks).match(text, parse_decimal(text, mark));
}

JoinResult join_inputs(const std::vector<InputText>& inputs,
                       const std::vector<TableHeader>& headers, const TableLayout& layout,
                       const ValueRules& rules) {
    JoinResult result;
    std::vector<RawColumn> raw;
    for (const auto& column : rules.columns) {
        for (const auto& addend : column.addends) add_raw(raw, addend, true);
        for (const auto& flag : column.flags)
            if (flag) add_raw(raw, *flag, false);
    }
    if (result.error = place_columns(inputs, headers, raw); !result.error.empty()) return result;

    JoinedDays days;
    InputJoiner joiner(rules, raw, layout.station_column.has_value(), days);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (result.error = join_input(inputs[i], headers[i], i, layout, raw, joiner);
            !result.error.empty())
            return result;
    add_dated_rows(days, rules, raw, joiner.failed(), result);
    for (const auto& [station, reason] : joiner.failed()) result.skipped.push_back({station, reason});
    result.repeated_rows = joiner.repeated_rows();
    return result;
}

}  // namespace mkseries
