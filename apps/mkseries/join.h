// The daily values of one or several tables joined by date (and station):
// each column comes from the one input whose header names it, a day that
// some inputs lack has their values missing.
//
// A field is missing when it is empty or holds a missing mark: a mark that
// is a number matches as a number (-9999 matches -9999.0), a word matches
// as text. A value whose flag is not accepted is missing too, and counted.
// A value column may be a sum of columns, missing when any addend is; the
// sum is then scaled and converted to the programs' unit, all in decimal.
// A value followed by one of the trailing flags ("31.1*") is read without
// it, and counted.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/mkseries/dated_table.h"
#include "apps/mkseries/decimal.h"
#include "apps/mkseries/series.h"
#include "apps/mkseries/units.h"

namespace mkseries {

struct ValueColumn {
    std::string label;                              // as asked for: "TX+TN"
    std::vector<std::string> addends;               // one, or the columns of a sum
    std::vector<std::optional<std::string>> flags;  // per addend; none: no flag column
    Decimal scale;
    Unit unit = Unit::celsius;  // celsius or percent: as written
};

struct ValueRules {
    std::vector<ValueColumn> columns;
    std::vector<std::string> missing_marks;
    std::vector<std::string> accepted_flags;
    DecimalMark decimal_mark = DecimalMark::point;
    std::string trailing_flags;  // characters that may follow a value
};

// A station left out, and why: "file:line: what is wrong".
struct SkippedStation {
    std::string station;
    std::string reason;
};

// What the inputs hold, joined, kept compactly: each row a few numbers and
// the text of the fields asked for, so that a table of millions of rows
// takes little more memory than its own text. The rows of a station, with
// their values scaled and summed, are made when that station is taken.
//
// With a station column, a fault of one station's rows (a row that cannot
// be read, a date twice with different values) leaves out that station
// only; any other fault, and every fault without a station column, is the
// run's error. A row that repeats a date with the same values and flags
// (67, " 67" and 67.0 are the same; flags the same when both are accepted
// or both are not) is taken once and counted.
class JoinResult {
public:
    JoinResult();
    ~JoinResult();
    JoinResult(JoinResult&&) noexcept;
    JoinResult& operator=(JoinResult&&) noexcept;

    std::vector<SkippedStation> skipped;        // by station
    std::vector<std::size_t> flag_rejected;     // per value column, of the stations taken
    std::vector<std::size_t> trailing_flagged;  // per value column, of every row read
    std::size_t repeated_rows = 0;              // the same day again, the same values
    std::string error;                          // empty on success

    // The stations not skipped, in order; one, named "", without a station
    // column.
    std::vector<std::string> stations() const;
    // Passes each station not skipped, in order, with its rows by date, to
    // `take`, until it returns false.
    void for_each_station(
        const std::function<bool(const std::string& station, std::vector<DatedRow> rows)>& take);

    struct Storage;
    std::unique_ptr<Storage> storage;
};

JoinResult join_inputs(const std::vector<InputText>& inputs,
                       const std::vector<TableHeader>& headers, const TableLayout& layout,
                       const ValueRules& rules);

// Missing marks or accepted flags: those that are numbers compared as
// numbers, the others as text.
class Marks {
public:
    explicit Marks(const std::vector<std::string>& marks);
    // `number` is the text read as a number, when it is one.
    bool match(std::string_view text, const std::optional<Decimal>& number) const;

private:
    std::vector<std::string> words_;
    std::vector<Decimal> numbers_;
};

bool matches_mark(std::string_view text, const std::vector<std::string>& marks, DecimalMark mark);

}  // namespace mkseries
