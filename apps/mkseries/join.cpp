// The inputs' rows kept compactly, grouped by station, stacked where they
// hold the same columns and joined by date.
#include "apps/mkseries/join.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "apps/mkseries/element_day.h"
#include "apps/mkseries/ghcn_dly.h"
#include "textio/freeform.h"
#include "textio/units.h"

namespace mkseries {
namespace {

namespace chrono = std::chrono;

// A column the values need: an addend (a table's column, or an element) or
// a flag column.
struct RawColumn {
    std::string name;
    bool is_value = false;  // an addend of a value column
    bool is_flag = false;   // a flag column; by element: an element with a flag
};

// What one day holds of one raw column: the value (none when missing) or
// whether the flag is accepted; `held` says whether a row of the day gave
// it.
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
    names.reserve(raw.size());
    for (const auto& column : raw) names.push_back(column.name);
    return names;
}

std::vector<std::string> file_names(const std::vector<InputText>& inputs) {
    std::vector<std::string> names;
    names.reserve(inputs.size());
    for (const auto& input : inputs) names.push_back(input.file_name);
    return names;
}

// Every column the values need is in the header of one of the inputs `which`.
Outcome check_columns(const std::vector<InputText>& inputs, const std::vector<TableHeader>& headers,
                      const std::vector<RawColumn>& raw, const std::vector<std::size_t>& which) {
    for (const auto& column : raw) {
        if (std::any_of(which.begin(), which.end(), [&](std::size_t i) {
                return column_index(headers[i], column.name).has_value();
            }))
            continue;
        const std::size_t first = which.front();
        if (headers[first].line == 0 || which.size() == 1)
            return no_column(inputs[first], headers[first], column.name);
        std::vector<std::string> names;
        names.reserve(which.size());
        for (const std::size_t i : which) names.push_back(inputs[i].file_name);
        return "no column " + mkseries::quoted(column.name) + " in the headers of " +
               list_of(names);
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

// Whether `text` matches `pattern` whole, '*' standing for any run of
// characters: the last '*' seen takes one character more whenever the rest
// fails, which never backtracks further.
bool matches_pattern(std::string_view text, std::string_view pattern) {
    std::size_t t = 0, p = 0;
    std::optional<std::size_t> star;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star) {
            p = *star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// What a field of a kept row gives its raw column: in a table with a column
// per value, what the column is (a value, a flag or both); by element, the
// element's value or its flag.
enum class Part { column, value, flag };
struct Slot {
    std::size_t raw = 0;
    Part part = Part::column;
};

// The fields a kept row holds, in their order in the pool: those of an
// input's rows, or by element those of one element's rows.
struct FieldSet {
    std::size_t input = 0;
    std::vector<Slot> slots;
    std::string element;  // by element; empty otherwise
};

// One row as kept: its station, its day, its line, its fields' set and
// where their text starts in the pool.
struct Entry {
    std::uint64_t fields = 0;
    std::uint32_t station = 0;
    std::int32_t day = 0;  // since 1970
    std::uint32_t line = 0;
    std::uint32_t set = 0;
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
    std::vector<FieldSet> sets;
    const std::vector<InputText>* inputs = nullptr;
    bool by_station = false;
    std::vector<std::string> names;    // of the stations, by id
    std::vector<std::uint32_t> rank;   // of each id in the names' order
    std::vector<std::uint32_t> order;  // the ids in the names' order
    std::vector<std::string> faults;   // the first of each station, by id
    std::vector<Entry> entries;        // by station, day, input and line once checked
    std::string pool;
    std::vector<std::size_t> trailing_flagged;  // per raw column
    std::size_t repeated = 0;
    // Without stations, the ID a GHCN-Daily file gave first.
    std::string lone_station;
    // By element: which raw columns some row gave, and the first few
    // elements not asked for, to name when one asked for is never given.
    std::vector<bool> given;
    std::vector<std::string> others;
    std::vector<std::vector<bool>> given_by_station;          // by id: which raw columns
    std::vector<std::vector<std::size_t>> inputs_by_station;  // by id: which gave rows

    bool is_value(const Slot& slot) const {
        return slot.part == Part::column ? raw[slot.raw].is_value : slot.part == Part::value;
    }

    // Reads a field into its raw column: empty, or why it cannot be read.
    std::string read_part(const Slot& slot, std::string_view text, RawField& field) const {
        const RawColumn& column = raw[slot.raw];
        field.held = true;
        const bool is_flag = slot.part == Part::column ? column.is_flag : slot.part == Part::flag;
        if (is_flag) field.flag_accepted = accepted.match(text, parse_decimal(text));
        if (!is_value(slot) || text.empty()) return {};
        if (has_trailing_flag(text, rules.trailing_flags))
            text = trimmed(text.substr(0, text.size() - 1));  // "31.1 *" too
        // The programs would refuse the series; read, such a number would
        // take many times its length in memory.
        if (text.size() > textio::max_free_value_length)
            return "the value in " + column.name + " is " + std::to_string(text.size()) +
                   " characters long, more than the " +
                   std::to_string(textio::max_free_value_length) + " the programs read of a value";
        auto number = parse_decimal(text, rules.decimal_mark);
        if (missing.match(text, number)) return {};
        field.value = std::move(number);
        if (!field.value)
            return mkseries::quoted(text) + " in " + column.name +
                   " is neither a number nor a missing value";
        return {};
    }

    // The raw fields of one kept row.
    void read_entry(const Entry& entry, std::vector<RawField>& fields) const {
        const auto& slots = sets[entry.set].slots;
        for (const auto& slot : slots) fields[slot.raw] = RawField{};
        std::size_t at = entry.fields;
        for (const auto& slot : slots)
            (void)read_part(slot, next_field(pool, at), fields[slot.raw]);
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
            given_by_station.emplace_back();
            inputs_by_station.emplace_back();
        }
        last_id = entry->second;
        return last_id;
    }

    void fail_station(std::uint32_t id, std::string fault) {
        if (faults[id].empty()) faults[id] = std::move(fault);
    }

    std::unordered_map<std::string, std::uint32_t> ids;
    std::uint32_t last_id = 0;
};

namespace {

using Storage = JoinResult::Storage;

// Takes the rows of one input into the storage. The first fault that is
// not one station's is kept for when the whole input has been read: a
// fault in the table itself comes first, wherever it is.
class InputJoiner {
public:
    // `sets` are the input's: its one set, or one per element. A file whose
    // name gives the station passes it as `file_station`.
    InputJoiner(Storage& kept, std::size_t input, std::vector<std::uint32_t> sets,
                std::optional<std::string> file_station)
        : kept_(kept),
          input_(input),
          file_(kept.inputs->at(input).file_name),
          sets_(std::move(sets)),
          file_station_(std::move(file_station)) {}

    // A row of a table: its fields those of the input's one set, or by
    // element the element, its value and maybe its flag.
    void take(const TableRow& row) {
        ++rows_;
        if (!error_.empty()) return;
        if (!row.fault.empty()) {
            if (const auto id = station(row.station, row.line, row.text))
                kept_.fail_station(*id, row.fault);
            return;
        }
        if (!kept_.sets[sets_[0]].element.empty()) {
            const std::string_view flag = row.fields.size() > 2 ? row.fields[2] : "";
            return take_element(row.station, row.date, row.fields[0], row.fields[1], flag, row.line,
                                row.text);
        }
        if (const auto id = station(row.station, row.line, row.text))
            keep(*id, row.date, row.line, row.text, sets_[0], row.fields);
    }

    void take(const ElementDay& day) {
        ++rows_;
        if (error_.empty())
            take_element(day.station, day.date, day.element, day.value, day.flag, day.line,
                         day.text);
    }

    std::size_t rows() const { return rows_; }
    const std::string& error() const { return error_; }

private:
    void take_element(std::string_view station_value, chrono::year_month_day date,
                      std::string_view element, std::string_view value, std::string_view flag,
                      int line, std::string_view text) {
        const auto set = std::find_if(sets_.begin(), sets_.end(), [&](std::uint32_t s) {
            return kept_.sets[s].element == element;
        });
        if (set == sets_.end()) {  // an element not asked for
            auto& others = kept_.others;
            if (others.size() < 12 &&
                std::find(others.begin(), others.end(), element) == others.end())
                others.emplace_back(element);
            return;
        }
        const auto id = station(station_value, line, text);
        if (!id) return;
        const std::string_view both[] = {value, flag};
        keep(*id, date, line, text, *set,
             std::span<const std::string_view>(both, kept_.sets[*set].slots.size()));
        const std::size_t raw = kept_.sets[*set].slots[0].raw;
        kept_.given[raw] = true;
        auto& of_station = kept_.given_by_station[*id];
        if (of_station.empty()) of_station.assign(kept_.raw.size(), false);
        of_station[raw] = true;
    }

    // The id of the row's station, none when its row is left out.
    std::optional<std::uint32_t> station(std::string_view value, int line, std::string_view text) {
        const auto at_line = [&] { return mkseries::at_line(file_, line); };
        if (file_station_) value = *file_station_;
        if (!kept_.by_station && !value.empty()) {
            // A GHCN-Daily file's ID when one series is written.
            if (kept_.lone_station.empty()) kept_.lone_station = value;
            if (value != kept_.lone_station) {
                error_ = at_line() + "the station " + mkseries::quoted(value) + " after " +
                         mkseries::quoted(kept_.lone_station) +
                         ": one series holds one station; --station ID and {station} in OUTPUT "
                         "write one for each";
                return std::nullopt;
            }
            value = {};
        }
        if (kept_.by_station && value.empty()) {
            error_ =
                at_line() + "no station in " + mkseries::quoted(text) + ": every row needs one";
            return std::nullopt;
        }
        // A station longer than any name the programs take names no series:
        // it is known by its start, not copied again and again, and skipped.
        std::string shortened;
        if (kept_.by_station && value.size() > textio::max_name_length) {
            shortened = std::string(value.substr(0, 40)) + "... (" + std::to_string(value.size()) +
                        " characters)";
            value = shortened;
        }
        bool fresh = false;
        const auto id = kept_.station_id(value, fresh);
        if (!shortened.empty())
            kept_.fail_station(id, at_line() + "the station is longer than the " +
                                       std::to_string(textio::max_name_length) +
                                       " characters the programs take of a name");
        if (fresh && kept_.by_station && !safe_station(value))
            kept_.fail_station(id, at_line() + "the station " + mkseries::quoted(value) +
                                       " cannot name a file: no / or \\, no .., no control "
                                       "characters");
        if (!kept_.faults[id].empty()) return std::nullopt;
        auto& inputs = kept_.inputs_by_station[id];
        if (inputs.empty() || inputs.back() != input_) inputs.push_back(input_);
        return id;
    }

    void keep(std::uint32_t id, chrono::year_month_day date, int line, std::string_view text,
              std::uint32_t set, std::span<const std::string_view> fields) {
        const auto& slots = kept_.sets[set].slots;
        RawField scratch;
        for (std::size_t f = 0; f < slots.size(); ++f)
            if (auto error = kept_.read_part(slots[f], fields[f], scratch); !error.empty()) {
                error = mkseries::at_line(file_, line) + error + ": " + mkseries::quoted(text);
                if (kept_.by_station) return kept_.fail_station(id, std::move(error));
                error_ = std::move(error);
                return;
            }
        for (std::size_t f = 0; f < slots.size(); ++f)
            kept_.trailing_flagged[slots[f].raw] +=
                kept_.is_value(slots[f]) &&
                has_trailing_flag(fields[f], kept_.rules.trailing_flags);
        kept_.entries.push_back(
            {kept_.pool.size(), id,
             static_cast<std::int32_t>(chrono::sys_days{date}.time_since_epoch().count()),
             static_cast<std::uint32_t>(line), set});
        for (const auto field : fields.first(slots.size())) append_field(kept_.pool, field);
    }

    Storage& kept_;
    std::size_t input_;
    const std::string& file_;
    std::vector<std::uint32_t> sets_;
    std::optional<std::string> file_station_;
    std::size_t rows_ = 0;
    std::string error_;
};

// Two rows that give one column different values on one date: where they
// are and what they are.
std::string conflict(const Storage& kept, const Entry& first, const Entry& again) {
    const auto& inputs = *kept.inputs;
    const FieldSet& a = kept.sets[first.set];
    const FieldSet& b = kept.sets[again.set];
    const std::string lines = a.input == b.input
                                  ? inputs[a.input].file_name + ":" + std::to_string(first.line) +
                                        "," + std::to_string(again.line)
                                  : inputs[a.input].file_name + ":" + std::to_string(first.line) +
                                        " and " + inputs[b.input].file_name + ":" +
                                        std::to_string(again.line);
    const chrono::year_month_day date{chrono::sys_days{chrono::days{again.day}}};
    return lines + ": the date " + iso_date(date) +
           (kept.by_station ? " of station " + mkseries::quoted(kept.names[again.station]) : "") +
           " occurs twice with different values" + (b.element.empty() ? "" : " of " + b.element);
}

// Sorts the rows by station, day, input and line. Of the rows of one
// station and day, a column given twice must have the same value; a row
// that gives nothing new is dropped and counted. Two values make their
// station's fault, or without stations the run's error; `one_input` then
// says whether both rows are of one input.
Outcome sort_and_check(Storage& kept, std::optional<std::size_t>& one_input) {
    auto& entries = kept.entries;
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const auto ra = kept.rank[a.station], rb = kept.rank[b.station];
        if (ra != rb) return ra < rb;
        if (a.day != b.day) return a.day < b.day;
        const auto ia = kept.sets[a.set].input, ib = kept.sets[b.set].input;
        if (ia != ib) return ia < ib;
        return a.line != b.line ? a.line < b.line : a.set < b.set;
    });
    const std::size_t raw_count = kept.raw.size();
    std::vector<std::size_t> stamp(raw_count, 0), holder(raw_count, 0);
    std::vector<RawField> held(raw_count), again(raw_count);
    std::vector<Entry> day_rows;
    std::size_t group = 0, write = 0;
    for (std::size_t begin = 0, end = 0; begin < entries.size(); begin = end) {
        end = begin + 1;
        while (end < entries.size() && entries[end].station == entries[begin].station &&
               entries[end].day == entries[begin].day)
            ++end;
        // Most days have each column from one row: nothing to read.
        bool overlap = false;
        ++group;
        for (std::size_t k = begin; k < end && !overlap; ++k)
            for (const auto& slot : kept.sets[entries[k].set].slots) {
                overlap = overlap || (stamp[slot.raw] == group && holder[slot.raw] != k);
                stamp[slot.raw] = group;
                holder[slot.raw] = k;
            }
        if (!overlap || !kept.faults[entries[begin].station].empty()) {
            for (std::size_t k = begin; k < end; ++k) entries[write++] = entries[k];
            continue;
        }
        // The day's rows copied aside: those kept are written back over
        // the places of those read.
        day_rows.assign(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                        entries.begin() + static_cast<std::ptrdiff_t>(end));
        ++group;
        const std::size_t first_written = write;
        for (std::size_t k = 0; k < day_rows.size(); ++k) {
            const Entry& entry = day_rows[k];
            kept.read_entry(entry, again);
            bool adds = kept.sets[entry.set].slots.empty();
            std::optional<std::size_t> differs;  // the row that gave another value
            for (const auto& slot : kept.sets[entry.set].slots) {
                const auto r = slot.raw;
                if (stamp[r] == group && holder[r] == k) continue;
                if (stamp[r] != group) {
                    stamp[r] = group;
                    holder[r] = k;
                    held[r] = again[r];
                    adds = true;
                } else if (!same_field(held[r], again[r]) && !differs) {
                    differs = holder[r];
                }
            }
            if (differs) {
                const Entry& first = day_rows[*differs];
                auto fault = conflict(kept, first, entry);
                if (!kept.by_station) {
                    if (kept.sets[first.set].input == kept.sets[entry.set].input)
                        one_input = kept.sets[entry.set].input;
                    return fault;
                }
                kept.fail_station(entry.station, std::move(fault));
                break;
            }
            if (adds)
                entries[write++] = entry;
            else
                ++kept.repeated;
        }
        if (!kept.faults[day_rows[0].station].empty()) {
            write = first_written;
            for (const auto& entry : day_rows) entries[write++] = entry;
        }
    }
    entries.resize(write);
    return {};
}

}  // namespace

std::optional<std::string> station_from_name(const std::string& pattern,
                                             const std::string& file_name) {
    const std::string name = std::filesystem::path(file_name).filename().string();
    constexpr std::string_view mark = "{station}";
    const auto at = pattern.find(mark);
    if (at == std::string::npos) return std::nullopt;
    const std::string_view before = std::string_view(pattern).substr(0, at);
    const std::string_view after = std::string_view(pattern).substr(at + mark.size());
    const std::string_view text = name;
    for (std::size_t length = 1; length <= text.size(); ++length)
        for (std::size_t start = 0; start + length <= text.size(); ++start)
            if (matches_pattern(text.substr(0, start), before) &&
                matches_pattern(text.substr(start + length), after))
                return std::string(text.substr(start, length));
    return std::nullopt;
}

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
    const Storage& kept = *storage;
    const auto& columns = kept.rules.columns;
    const auto& entries = kept.entries;
    flag_rejected.assign(columns.size(), 0);
    std::vector<ColumnFields> column_fields;
    column_fields.reserve(columns.size());
    for (const auto& column : columns) column_fields.push_back(fields_of(column, kept.raw));
    std::vector<RawField> fields(kept.raw.size());
    std::size_t next = 0;  // the first entry of the next station
    for (const auto id : kept.order) {
        std::size_t end = next;
        while (end < entries.size() && entries[end].station == id) ++end;
        const std::size_t begin = std::exchange(next, end);
        if (!kept.faults[id].empty()) continue;
        std::vector<DatedRow> rows;
        for (std::size_t day = begin, day_end = begin; day < end; day = day_end) {
            std::fill(fields.begin(), fields.end(), RawField{});
            for (day_end = day; day_end < end && entries[day_end].day == entries[day].day;
                 ++day_end)
                kept.read_entry(entries[day_end], fields);
            DatedRow row{chrono::year_month_day{chrono::sys_days{chrono::days{entries[day].day}}},
                         {}};
            row.values.reserve(columns.size());
            for (std::size_t c = 0; c < columns.size(); ++c) {
                bool rejected = false;
                row.values.push_back(value_of(columns[c], column_fields[c], fields, rejected));
                flag_rejected[c] += rejected;
            }
            rows.push_back(std::move(row));
        }
        if (!take(kept.names[id], std::move(rows))) return;
    }
}

Outcome join_inputs(const std::vector<InputText>& inputs, const std::vector<TableHeader>& headers,
                    const TableLayout& layout, const ValueLayout& values, const ValueRules& rules,
                    JoinResult& joined) {
    joined = JoinResult();
    joined.flag_rejected.assign(rules.columns.size(), 0);
    auto storage = std::make_unique<Storage>();
    Storage& kept = *storage;
    kept.rules = rules;
    kept.missing = Marks(rules.missing_marks);
    kept.accepted = Marks(rules.accepted_flags);
    kept.inputs = &inputs;
    kept.by_station = layout.station_column || values.station_from_name;
    const bool by_element = values.by_element();
    std::optional<std::string> flag_column;  // by element, the one of every element
    for (auto& column : kept.rules.columns)
        for (std::size_t a = 0; a < column.addends.size(); ++a) {
            add_raw(kept.raw, column.addends[a], true);
            auto& flag = column.flags[a];
            if (!flag) continue;
            if (!by_element) {
                add_raw(kept.raw, *flag, false);
                continue;
            }
            flag_column = std::exchange(flag, column.addends[a]);
            add_raw(kept.raw, column.addends[a], false);
        }

    std::vector<std::size_t> every_input(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) every_input[i] = i;
    if (!by_element)
        if (auto problem = check_columns(inputs, headers, kept.raw, every_input); problem.failed())
            return problem;
    std::size_t lines = 0, bytes = 0;
    for (const auto& input : inputs) {
        lines += count_lines(input.text);
        bytes += input.text.size() + 16;
    }
    // Room for every row and for every byte of the text: what is never
    // touched costs no memory, and nothing is moved as it grows. A
    // GHCN-Daily line holds up to 31 days.
    kept.entries.reserve(values.format == InputFormat::ghcn_dly ? 31 * lines : lines);
    kept.pool.reserve(bytes);
    kept.given.assign(kept.raw.size(), false);
    kept.trailing_flagged.assign(kept.raw.size(), 0);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::vector<std::uint32_t> sets;
        std::vector<std::size_t> wanted;
        const auto add_set = [&](FieldSet set) {
            sets.push_back(static_cast<std::uint32_t>(kept.sets.size()));
            kept.sets.push_back(std::move(set));
        };
        if (by_element) {
            for (std::size_t r = 0; r < kept.raw.size(); ++r) {
                FieldSet set{i, {{r, Part::value}}, kept.raw[r].name};
                if (kept.raw[r].is_flag) set.slots.push_back({r, Part::flag});
                add_set(std::move(set));
            }
            if (values.format == InputFormat::table)
                for (const auto& name : {values.element_column, values.value_column, flag_column}) {
                    if (!name) continue;
                    const auto index = column_index(headers[i], *name);
                    if (!index) return no_column(inputs[i], headers[i], *name);
                    wanted.push_back(*index);
                }
        } else {
            FieldSet set{i, {}, {}};
            for (std::size_t r = 0; r < kept.raw.size(); ++r)
                if (const auto index = column_index(headers[i], kept.raw[r].name)) {
                    set.slots.push_back({r, Part::column});
                    wanted.push_back(*index);
                }
            add_set(std::move(set));
        }
        std::optional<std::string> file_station;
        if (values.station_from_name) {
            file_station = station_from_name(*values.station_from_name, inputs[i].file_name);
            if (!file_station)
                return inputs[i].file_name + ": its name does not match --station-from-name " +
                       *values.station_from_name;
        }
        InputJoiner joiner(kept, i, std::move(sets), std::move(file_station));
        Outcome read;
        if (values.format == InputFormat::ghcn_dly)
            read = read_ghcn_dly(inputs[i], [&](const ElementDay& day) { joiner.take(day); });
        else
            read = read_rows(inputs[i], headers[i], layout, wanted,
                             [&](const TableRow& row) { joiner.take(row); });
        if (read.failed()) return read;
        if (joiner.rows() == 0) return inputs[i].file_name + ": no rows of data";
        if (!joiner.error().empty()) return joiner.error();
    }

    for (std::size_t r = 0; by_element && r < kept.raw.size(); ++r)
        if (!kept.given[r])
            return "no rows of the element " + mkseries::quoted(kept.raw[r].name) + " in " +
                   list_of(file_names(inputs)) +
                   (kept.others.empty() ? "" : "; other elements there: " + list_of(kept.others)) +
                   " (elements are written as in the files, case and all)";

    // A station none of whose rows gives an element stops only itself, as
    // its rows alone would stop a run.
    for (std::uint32_t id = 0; by_element && kept.by_station && id < kept.names.size(); ++id)
        for (std::size_t r = 0; r < kept.raw.size(); ++r)
            if (kept.given_by_station[id].empty() || !kept.given_by_station[id][r]) {
                kept.fail_station(id,
                                  "no rows of the element " + mkseries::quoted(kept.raw[r].name));
                break;
            }

    // A station whose inputs lack a column stops only itself, as its rows
    // alone would stop a run.
    for (std::uint32_t id = 0; !by_element && kept.by_station && id < kept.names.size(); ++id)
        if (const auto& which = kept.inputs_by_station[id]; !which.empty())
            if (auto problem = check_columns(inputs, headers, kept.raw, which); problem.failed())
                kept.fail_station(id, problem.problem());

    kept.order.resize(kept.names.size());
    for (std::uint32_t id = 0; id < kept.order.size(); ++id) kept.order[id] = id;
    std::sort(kept.order.begin(), kept.order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return kept.names[a] < kept.names[b]; });
    kept.rank.resize(kept.order.size());
    for (std::uint32_t rank = 0; rank < kept.order.size(); ++rank)
        kept.rank[kept.order[rank]] = rank;
    std::optional<std::size_t> one_input;
    if (auto problem = sort_and_check(kept, one_input); problem.failed()) {
        if (one_input && !by_element)
            if (const auto column = column_changing_where_dates_restart(
                    inputs[*one_input], headers[*one_input], layout, raw_names(kept.raw)))
                return problem.problem() +
                       "; the table seems to hold several stations: try --station " + *column;
        return problem;
    }
    for (const auto id : kept.order)
        if (!kept.faults[id].empty()) joined.skipped.push_back({kept.names[id], kept.faults[id]});
    joined.repeated_rows = kept.repeated;
    for (const auto& column : rules.columns) {
        std::size_t flagged = 0;
        for (const auto& addend : column.addends)
            flagged += kept.trailing_flagged[raw_index(kept.raw, addend)];
        joined.trailing_flagged.push_back(flagged);
    }
    joined.storage = std::move(storage);
    return {};
}

}  // namespace mkseries
