#include "apps/mkseries/join.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <unordered_map>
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

// What one day holds of one raw column: the value (none when missing) or
// whether the flag is accepted; `held` says whether the day's input for it
// had the day.
struct RawField {
    std::optional<Decimal> value;
    bool held = false;
    bool flag_accepted = false;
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

std::vector<std::string> raw_names(const std::vector<RawColumn>& raw) {
    std::vector<std::string> names;
    for (const auto& column : raw) names.push_back(column.name);
    return names;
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

bool same_field(const RawField& a, const RawField& b) {
    if (a.flag_accepted != b.flag_accepted || a.value.has_value() != b.value.has_value())
        return false;
    return !a.value || same_value(*a.value, *b.value);
}

// One row as kept: its station, its day, its line, and where the text of
// its fields starts in the input's pool.
struct Entry {
    std::uint64_t fields = 0;
    std::uint32_t station = 0;
    std::int32_t day = 0;  // since 1970
    std::uint32_t line = 0;
};

// The fields of the rows one after another, each its length in a byte
// (255: in the four bytes behind it) and its text.
void append_field(std::string& pool, std::string_view text) {
    if (text.size() < 255) {
        pool += static_cast<char>(text.size());
    } else {
        pool += static_cast<char>(255);
        const auto size = static_cast<std::uint32_t>(text.size());
        for (int shift = 0; shift < 32; shift += 8)
            pool += static_cast<char>((size >> shift) & 0xff);
    }
    pool += text;
}

std::string_view next_field(const std::string& pool, std::size_t& at) {
    std::size_t size = static_cast<unsigned char>(pool[at++]);
    if (size == 255) {
        size = 0;
        for (int shift = 0; shift < 32; shift += 8)
            size |= static_cast<std::size_t>(static_cast<unsigned char>(pool[at++])) << shift;
    }
    const auto text = std::string_view(pool).substr(at, size);
    at += size;
    return text;
}

struct InputRows {
    const InputText* input = nullptr;
    std::vector<std::size_t> mine;  // the raw columns it holds, in its fields' order
    std::vector<Entry> entries;
    std::string pool;
    std::size_t rows = 0;
};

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
                                    const std::vector<RawField>& fields, bool& rejected) {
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
    return format_decimal(in_program_unit(multiply(sum, column.scale), column.unit));
}

// "31.1*" without its flag; a flag alone is no value.
bool has_trailing_flag(std::string_view text, std::string_view flags) {
    return text.size() > 1 && flags.find(text.back()) != std::string_view::npos;
}

std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

struct JoinResult::Storage {
    ValueRules rules;
    Marks missing{{}};
    Marks accepted{{}};
    std::vector<RawColumn> raw;
    bool by_station = false;
    std::vector<std::string> names;    // of the stations, by id
    std::vector<std::uint32_t> rank;   // of each id in the names' order
    std::vector<std::uint32_t> order;  // the ids in the names' order
    std::vector<std::string> faults;   // the first of each station, by id
    std::vector<InputRows> inputs;

    // The field `r` as read from `text`, or why it cannot be.
    std::string read_raw(std::size_t r, std::string_view text, RawField& field) const {
        field = RawField{};
        field.held = true;
        if (raw[r].is_flag) field.flag_accepted = accepted.match(text, parse_decimal(text));
        if (!raw[r].is_value || text.empty()) return {};
        if (has_trailing_flag(text, rules.trailing_flags))
            text = trimmed(text.substr(0, text.size() - 1));  // "31.1 *" too
        auto number = parse_decimal(text, rules.decimal_mark);
        if (missing.match(text, number)) return {};
        field.value = std::move(number);
        if (!field.value)
            return quoted(text) + " in " + raw[r].name + " is neither a number nor a missing value";
        return {};
    }

    std::uint32_t station_id(std::string_view station, bool& fresh) {
        fresh = false;
        if (!names.empty() && names[last_id] == station) return last_id;
        const auto [entry, made] =
            ids.try_emplace(std::string(station), static_cast<std::uint32_t>(names.size()));
        fresh = made;
        if (fresh) {
            names.emplace_back(station);
            faults.emplace_back();
        }
        last_id = entry->second;
        return last_id;
    }

    void fail_station(std::uint32_t id, std::string fault) {
        if (faults[id].empty()) faults[id] = std::move(fault);
    }

    std::unordered_map<std::string, std::uint32_t> ids;
    std::uint32_t last_id = 0;
    std::vector<std::size_t> trailing_flagged;  // per raw column
    std::size_t repeated = 0;
};

namespace {

using Storage = JoinResult::Storage;

// Takes the rows of one input into its InputRows. The first fault that is
// not one station's is kept for when the whole input has been read: a
// fault in the table itself comes first, wherever it is.
class InputJoiner {
public:
    InputJoiner(Storage& storage, InputRows& rows) : storage_(storage), rows_(rows) {
        row_fields_.resize(rows.mine.size());
    }

    void take(const TableRow& row) {
        ++rows_.rows;
        if (!error_.empty()) return;
        const auto at_line = [&] { return mkseries::at_line(rows_.input->file_name, row.line); };
        if (storage_.by_station && row.station.empty()) {
            error_ = at_line() + "no station in " + quoted(row.text) + ": every row needs one";
            return;
        }
        bool fresh = false;
        const auto id = storage_.station_id(row.station, fresh);
        if (fresh && storage_.by_station && !safe_station(row.station))
            storage_.fail_station(id, at_line() + "the station " + quoted(row.station) +
                                          " cannot name a file: no / or \\, no .., no control "
                                          "characters");
        if (!storage_.faults[id].empty()) return;
        if (!row.fault.empty()) return storage_.fail_station(id, row.fault);
        for (std::size_t w = 0; w < rows_.mine.size(); ++w)
            if (auto error = storage_.read_raw(rows_.mine[w], row.fields[w], row_fields_[w]);
                !error.empty()) {
                error = at_line() + error + ": " + quoted(row.text);
                if (storage_.by_station) return storage_.fail_station(id, std::move(error));
                error_ = std::move(error);
                return;
            }
        for (std::size_t w = 0; w < rows_.mine.size(); ++w)
            storage_.trailing_flagged[rows_.mine[w]] +=
                storage_.raw[rows_.mine[w]].is_value &&
                has_trailing_flag(row.fields[w], storage_.rules.trailing_flags);
        rows_.entries.push_back(
            {rows_.pool.size(), id,
             static_cast<std::int32_t>(chrono::sys_days{row.date}.time_since_epoch().count()),
             static_cast<std::uint32_t>(row.line)});
        for (const auto field : row.fields) append_field(rows_.pool, field);
    }
    const std::string& error() const { return error_; }

private:
    Storage& storage_;
    InputRows& rows_;
    std::vector<RawField> row_fields_;
    std::string error_;
};

// The fields of one entry, read into their raw columns.
void read_entry(const Storage& storage, const InputRows& rows, const Entry& entry,
                std::vector<RawField>& fields) {
    std::size_t at = entry.fields;
    for (const auto r : rows.mine) storage.read_raw(r, next_field(rows.pool, at), fields[r]);
}

// Sorts an input's rows by station and day and takes a day repeated with
// the same values once; a day repeated with others is its station's fault,
// or without stations the run's error. Empty on success.
std::string sort_and_check(Storage& storage, InputRows& rows, bool& dates_repeat) {
    auto& entries = rows.entries;
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const auto ra = storage.rank[a.station], rb = storage.rank[b.station];
        if (ra != rb) return ra < rb;
        return a.day != b.day ? a.day < b.day : a.line < b.line;
    });
    std::vector<RawField> kept(storage.raw.size()), again(storage.raw.size());
    std::size_t write = 0;
    std::size_t repeated = 0;
    for (std::size_t read = 0; read < entries.size(); ++read) {
        const Entry& entry = entries[read];
        if (write > 0 && entries[write - 1].station == entry.station &&
            entries[write - 1].day == entry.day) {
            const Entry& first = entries[write - 1];
            read_entry(storage, rows, first, kept);
            read_entry(storage, rows, entry, again);
            bool same = true;
            for (const auto r : rows.mine) same = same && same_field(kept[r], again[r]);
            if (same) {
                ++repeated;
                continue;
            }
            const chrono::year_month_day date{chrono::sys_days{chrono::days{entry.day}}};
            const std::string& station = storage.names[entry.station];
            auto fault = rows.input->file_name + ":" + std::to_string(first.line) + "," +
                         std::to_string(entry.line) + ": the date " + iso_date(date) +
                         (storage.by_station ? " of station " + quoted(station) : "") +
                         " occurs twice with different values";
            if (!storage.by_station) {
                dates_repeat = true;
                return fault;
            }
            storage.fail_station(entry.station, std::move(fault));
        }
        entries[write++] = entry;
    }
    entries.resize(write);
    storage.repeated += repeated;
    return {};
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

JoinResult::JoinResult() = default;
JoinResult::~JoinResult() = default;
JoinResult::JoinResult(JoinResult&&) noexcept = default;
JoinResult& JoinResult::operator=(JoinResult&&) noexcept = default;

std::vector<std::string> JoinResult::stations() const {
    std::vector<std::string> names;
    if (!storage) return names;
    for (const auto id : storage->order)
        if (storage->faults[id].empty()) names.push_back(storage->names[id]);
    return names;
}

void JoinResult::for_each_station(
    const std::function<bool(const std::string& station, std::vector<DatedRow> rows)>& take) {
    if (!storage) return;
    Storage& kept = *storage;
    const auto& columns = kept.rules.columns;
    flag_rejected.assign(columns.size(), 0);
    std::vector<ColumnFields> column_fields;
    for (const auto& column : columns) column_fields.push_back(fields_of(column, kept.raw));
    std::vector<std::size_t> next(kept.inputs.size(), 0);  // per input, its first entry not taken
    std::vector<RawField> fields(kept.raw.size());
    for (std::uint32_t rank = 0; rank < kept.order.size(); ++rank) {
        const auto id = kept.order[rank];
        const auto in_station = [&](std::size_t i) {
            return next[i] < kept.inputs[i].entries.size() &&
                   kept.inputs[i].entries[next[i]].station == id;
        };
        std::vector<DatedRow> rows;
        const bool wanted = kept.faults[id].empty();
        // The days of every input merged, each input's fields in their columns.
        for (;;) {
            std::optional<std::int32_t> day;
            for (std::size_t i = 0; i < kept.inputs.size(); ++i)
                if (in_station(i) && (!day || kept.inputs[i].entries[next[i]].day < *day))
                    day = kept.inputs[i].entries[next[i]].day;
            if (!day) break;
            std::fill(fields.begin(), fields.end(), RawField{});
            for (std::size_t i = 0; i < kept.inputs.size(); ++i)
                if (in_station(i) && kept.inputs[i].entries[next[i]].day == *day) {
                    if (wanted)
                        read_entry(kept, kept.inputs[i], kept.inputs[i].entries[next[i]], fields);
                    ++next[i];
                }
            if (!wanted) continue;
            DatedRow row{chrono::year_month_day{chrono::sys_days{chrono::days{*day}}}, {}};
            row.values.reserve(columns.size());
            for (std::size_t c = 0; c < columns.size(); ++c) {
                bool rejected = false;
                row.values.push_back(value_of(columns[c], column_fields[c], fields, rejected));
                flag_rejected[c] += rejected;
            }
            rows.push_back(std::move(row));
        }
        if (wanted && !take(kept.names[id], std::move(rows))) return;
    }
}

JoinResult join_inputs(const std::vector<InputText>& inputs,
                       const std::vector<TableHeader>& headers, const TableLayout& layout,
                       const ValueRules& rules) {
    JoinResult result;
    result.flag_rejected.assign(rules.columns.size(), 0);
    auto storage = std::make_unique<Storage>();
    Storage& kept = *storage;
    kept.rules = rules;
    kept.missing = Marks(rules.missing_marks);
    kept.accepted = Marks(rules.accepted_flags);
    kept.by_station = layout.station_column.has_value();
    for (const auto& column : rules.columns) {
        for (const auto& addend : column.addends) add_raw(kept.raw, addend, true);
        for (const auto& flag : column.flags)
            if (flag) add_raw(kept.raw, *flag, false);
    }
    if (result.error = place_columns(inputs, headers, kept.raw); !result.error.empty())
        return result;
    kept.trailing_flagged.assign(kept.raw.size(), 0);

    kept.inputs.resize(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        InputRows& rows = kept.inputs[i];
        rows.input = &inputs[i];
        std::vector<std::size_t> wanted;
        for (std::size_t r = 0; r < kept.raw.size(); ++r)
            if (kept.raw[r].input == i) {
                rows.mine.push_back(r);
                wanted.push_back(*column_index(headers[i], kept.raw[r].name));
            }
        // Room for a row per line and for every byte of the text: what is
        // never touched costs no memory, and nothing is moved as it grows.
        rows.entries.reserve(count_lines(inputs[i].text));
        rows.pool.reserve(inputs[i].text.size() + 16);
        InputJoiner joiner(kept, rows);
        auto error = read_rows(inputs[i], headers[i], layout, wanted,
                               [&](const TableRow& row) { joiner.take(row); });
        if (error.empty() && rows.rows == 0) error = inputs[i].file_name + ": no rows of data";
        if (error.empty()) error = joiner.error();
        if (!error.empty()) {
            result.error = std::move(error);
            return result;
        }
    }

    kept.order.resize(kept.names.size());
    for (std::uint32_t id = 0; id < kept.order.size(); ++id) kept.order[id] = id;
    std::sort(kept.order.begin(), kept.order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return kept.names[a] < kept.names[b]; });
    kept.rank.resize(kept.order.size());
    for (std::uint32_t rank = 0; rank < kept.order.size(); ++rank)
        kept.rank[kept.order[rank]] = rank;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        bool dates_repeat = false;
        if (auto error = sort_and_check(kept, kept.inputs[i], dates_repeat); !error.empty()) {
            if (dates_repeat)
                if (const auto column = column_changing_where_dates_restart(
                        inputs[i], headers[i], layout, raw_names(kept.raw)))
                    error += "; the table seems to hold several stations: try --station " + *column;
            result.error = std::move(error);
            return result;
        }
    }
    for (const auto id : kept.order)
        if (!kept.faults[id].empty()) result.skipped.push_back({kept.names[id], kept.faults[id]});
    result.repeated_rows = kept.repeated;
    for (const auto& column : rules.columns) {
        std::size_t flagged = 0;
        for (const auto& addend : column.addends)
            flagged += kept.trailing_flagged[raw_index(kept.raw, addend)];
        result.trailing_flagged.push_back(flagged);
    }
    result.storage = std::move(storage);
    return result;
}

}  // namespace mkseries
