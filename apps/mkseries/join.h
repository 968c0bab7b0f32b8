// The daily values of one or several tables joined by date (and station).
// The order of work is fixed: the inputs are grouped by station, the files
// that hold the same columns are stacked, and the different columns are
// joined by date: TX_2018, TX_2019, TN_2018 and TN_2019 give one series.
// Every row gives the columns it holds for its date; a day that no input
// holding a column has leaves that column missing. A column may be held by
// inputs whose other columns differ: each row still gives only its own.
//
// Besides tables with a column per value, long tables (a row per station,
// date and element: the element in one column, its value in another, its
// flag in a third) and GHCN-Daily files give element days that are pivoted
// into the value columns: there a value column's addends name elements.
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
#include "apps/mkseries/staging.h"
#include "apps/mkseries/units.h"

namespace mkseries {

struct ValueColumn {
    std::string label;                 // as asked for: "TX+TN"
    std::vector<std::string> addends;  // one, or the columns of a sum
    // Per addend; none: no flag. By element, every addend's flag is the
    // flag of its own rows, in the one flag column named here.
    std::vector<std::optional<std::string>> flags;
    Decimal scale;
    Unit unit = Unit::celsius;  // celsius or percent: as written
    // The scale or the unit was given: values that look like another unit
    // are what the user means.
    bool unit_confirmed = false;
};

struct ValueRules {
    std::vector<ValueColumn> columns;
    std::vector<std::string> missing_marks;
    std::vector<std::string> accepted_flags;
    DecimalMark decimal_mark = DecimalMark::point;
    std::string trailing_flags;  // characters that may follow a value
};

enum class InputFormat { table, ghcn_dly };

// Where the values and the station are, beyond the table's own layout.
struct ValueLayout {
    InputFormat format = InputFormat::table;
    // A long table: the columns of the element and of its value; its flag
    // column is each value column's flag, the same for every element.
    std::optional<std::string> element_column, value_column;
    // Files without a station column: each file's name without folder
    // matches this pattern, whose {station} is the station of its rows.
    std::optional<std::string> station_from_name;

    bool by_element() const { return format == InputFormat::ghcn_dly || element_column; }
};

// The station a file's name gives through a pattern such as
// "TX_STAID{station}.txt", in which '*' stands for any run of characters:
// the name without folder must match it whole, {station} standing for at
// least one character; of several ways to match, the station is the
// shortest. None when the name does not match.
std::optional<std::string> station_from_name(const std::string& pattern,
                                             const std::string& file_name);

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
// With stations, a fault of one station's rows (a row that cannot be read,
// a column twice on one date with different values, in one file or in two)
// leaves out that station only; any other fault, and every fault of a
// single station, is the run's error. A row whose every column repeats what
// another row gave that date with the same values and flags (67, " 67" and
// 67.0 are the same; flags the same when both are accepted or both are not)
// is taken once and counted.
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

// The inputs must outlive `joined`. `headers` holds one per input, an
// empty one for a GHCN-Daily file. The station comes from the layout's
// station column (a GHCN-Daily file's ID field when it names one), or from
// the file's name; without either, every row is of one station.
Outcome join_inputs(const std::vector<InputText>& inputs, const std::vector<TableHeader>& headers,
                    const TableLayout& layout, const ValueLayout& values, const ValueRules& rules,
                    JoinResult& joined);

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
