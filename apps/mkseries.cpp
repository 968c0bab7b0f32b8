// mkseries: turns a table of dated station observations into the input
// series of mirel and dew, one line per day from 1 January on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/mkseries/coverage.h"
#include "apps/mkseries/dated_table.h"
#include "apps/mkseries/decimal.h"
#include "apps/mkseries/series.h"

namespace {

namespace fs = std::filesystem;
using namespace mkseries;

// The exit statuses: data_error for unreadable or wrong input and failed writes, usage_error for
// options that make no layout or that the command line parser refuses.
constexpr int data_error = 1;
constexpr int usage_error = 2;

struct Arguments {
    std::string input, output, coverage;
    std::string date, columns, scale, missing = "NA,NaN,-999,-9999", delimiter;
    bool no_header = false, decimal_comma = false, pad = false;
};

// std::getline yields no item after a final comma, so one is added: "a,,b" gives three items, "a,"
// gives "a" and "", and "" gives none.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) items.push_back(item);
    if (!text.empty() && text.back() == ',') items.emplace_back();
    return items;
}

// The layout the options describe, or a message saying what is wrong with them.
std::string make_layout(const Arguments& arguments, TableLayout& layout) {
    layout.date_columns = split_list(arguments.date);
    // An empty --date splits to no items and is refused here too.
    if (layout.date_columns.size() != 1 && layout.date_columns.size() != 3)
        return "--date names one column of dates or three of year, month and day";
    layout.value_columns = split_list(arguments.columns);
    if (layout.value_columns.size() != 2 && layout.value_columns.size() != 3)
        return "--columns names two value columns (dew) or three (mirel)";
    // Without --scale each value column gets the factor "1"; a --scale that is given must match
    // the value columns in count.
    layout.scales = arguments.scale.empty()
                        ? std::vector<std::string>(layout.value_columns.size(), "1")
                        : split_list(arguments.scale);
    if (layout.scales.size() != layout.value_columns.size())
        return "--scale needs one factor per value column";
    for (const auto& scale : layout.scales)
        if (!parse_decimal(scale)) return "--scale: \"" + scale + "\" is not a number";
    layout.missing_words = split_list(arguments.missing);
    if (!arguments.delimiter.empty()) {
        const std::string& d = arguments.delimiter;
        // "\\t" is the backslash and t as typed on a command line; a double quote is refused as a
        // separator. Without --delimiter, layout.delimiter is left unset.
        if (d == "tab" || d == "\\t")
            layout.delimiter = Delimiter::character('\t');
        else if (d == " " || d == "blanks")
            layout.delimiter = Delimiter::blanks();
        else if (d.size() == 1 && d != "\"")
            layout.delimiter = Delimiter::character(d[0]);
        else
            return "--delimiter takes one character, tab or blanks, not \"" + d + "\"";
    }
    layout.header = arguments.no_header ? HeaderLine::absent : HeaderLine::present;
    layout.decimal_mark = arguments.decimal_comma ? DecimalMark::comma : DecimalMark::point;
    // Checked only when a delimiter was given; with none set, this check is skipped.
    if (arguments.decimal_comma && layout.delimiter && layout.delimiter->separator == ',')
        return "--decimal-comma needs another --delimiter than a comma";
    return {};
}

// When both paths exist, fs::equivalent compares the files themselves, so two spellings or links
// of one file match; otherwise the normalised paths are compared, which still catches an output
// that does not exist yet but names the input.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// A file written under a temporary name beside its final one, so that it
// replaces the final one whole or not at all.
class StagedFile {
public:
    explicit StagedFile(fs::path target) : target_(std::move(target)) {}
    // A staged file that was never committed is removed, so a failed run leaves the target as it
    // was.
    ~StagedFile() {
        if (!staged_.empty()) ::unlink(staged_.c_str());
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Empty on success, else what went wrong.
    std::string write(const std::string& bytes) {
        std::string pattern = target_.string() + ".XXXXXX";
        // mkstemp replaces the six X's with a unique suffix and creates the file, open, with mode
        // 0600.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return failure("cannot create a file beside");
        staged_ = pattern;
        // The umask can only be read by setting it, so it is set to 0 and put back at once; fchmod
        // then gives the mode a plain creation would, e.g. 0644 under a umask of 022.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            // A write interrupted by a signal is retried; one that writes nothing is taken as a
            // failure, so the loop cannot spin.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The message is built before close, which could change errno.
                const std::string message = failure("cannot write");
                ::close(fd);
                return message;
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) return failure("cannot write");
        return {};
    }

    // Call only after write succeeded. rename replaces the target in one step, and clearing
    // staged_ keeps the destructor from removing the file now under the target's name.
    std::string commit() {
        if (::rename(staged_.c_str(), target_.c_str()) != 0) return failure("cannot write");
        staged_.clear();
        return {};
    }

private:
    std::string failure(const std::string& what) const {
        // Reads errno, so it must be called right after the failing call.
        return what + " " + target_.string() + ": " + std::strerror(errno);
    }

    fs::path target_;
    std::string staged_;
};

// Empty on success, else what went wrong.
std::string read_whole_file(const std::string& name, std::string& text) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) return "cannot read " + name + ": " + std::strerror(errno);
    // Reads in 64 KiB pieces, appending to text without clearing it first.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string message = "cannot read " + name + ": " + std::strerror(errno);
            ::close(fd);
            return message;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

int fail(const std::string& message) {
    std::cerr << "mkseries: " << message << "\n";
    return data_error;
}

// Order matters: the layout is checked before any file is touched, the whole input is read and
// converted in memory, and both files are staged before either is committed.
int run(const Arguments& arguments) {
    TableLayout layout;
    if (const auto problem = make_layout(arguments, layout); !problem.empty()) {
        std::cerr << "mkseries: " << problem << "\n";
        return usage_error;
    }
    if (same_file(arguments.input, arguments.output))
        return fail("OUTPUT " + arguments.output + " is the input file; choose another name");
    // The coverage file is checked against both other names only when one was given.
    if (!arguments.coverage.empty() && (same_file(arguments.coverage, arguments.input) ||
                                        same_file(arguments.coverage, arguments.output)))
        return fail("--coverage " + arguments.coverage +
                    " names the input or OUTPUT; choose another name");

    std::string text;
    if (const auto problem = read_whole_file(arguments.input, text); !problem.empty())
        return fail(problem);

    auto table = read_dated_table(text, arguments.input, layout);
    if (!table.error.empty()) return fail(table.error);
    auto built =
        build_series(std::move(table.table.rows), layout.value_columns.size(),
                     arguments.pad ? PartialYears::pad : PartialYears::drop, arguments.input);
    if (!built.error.empty()) return fail(built.error);
    // month_coverage is given no rule here, so it applies the default rule its declaration gives.
    const auto coverage = month_coverage(built.series);

    StagedFile output(arguments.output);
    if (const auto problem = output.write(series_text(built.series)); !problem.empty())
        return fail(problem);
    // Built even without --coverage; never written then, so its destructor has nothing to remove.
    StagedFile coverage_file(arguments.coverage);
    if (!arguments.coverage.empty()) {
        if (const auto problem = coverage_file.write(coverage_csv(coverage, table.table.labels));
            !problem.empty())
            return fail(problem);
        // The coverage is committed before the output, so a failure at any earlier step leaves the
        // output untouched; the staged output is removed by its destructor.
        if (const auto problem = coverage_file.commit(); !problem.empty()) return fail(problem);
    }
    if (const auto problem = output.commit(); !problem.empty()) return fail(problem);

    // The report goes to standard error, like every message, so standard output stays empty.
    std::cerr << "mkseries: wrote " << arguments.output << " from " << arguments.input << "\n"
              << summary_text(built.series, coverage, table.table.labels);
    if (!arguments.coverage.empty())
        std::cerr << "every month's coverage: " << arguments.coverage << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    CLI::App app{
        "Turns a table of dated daily observations into the input series of mirel and dew:\n"
        "one line per day from 1 January of the first whole year, -999 where nothing was measured.",
        "mkseries"};
    app.set_version_flag("--version", std::string("mkseries ") + MIREL_VERSION);
    app.add_option("INPUT", arguments.input, "the dated table (CSV or blank-separated)")
        ->required();
    app.add_option("OUTPUT", arguments.output, "the series to write")->required();
    app.add_option("--date", arguments.date,
                   "the date column (YYYYMMDD or YYYY-MM-DD), or Y,M,D columns")
        ->required()
        ->type_name("COL");
    app.add_option("--columns", arguments.columns,
                   "value columns in the program's order: mirel TMAX,TMIN,RH; dew TMEAN,RH")
        ->required()
        ->type_name("A,B[,C]");
    app.add_option("--scale", arguments.scale, "decimal factor per value column, e.g. 0.1,0.1,1")
        ->type_name("S1,S2[,S3]");
    app.add_option("--missing", arguments.missing, "words meaning no value, besides an empty field")
        ->capture_default_str()
        ->type_name("TOKENS");
    app.add_option("--delimiter", arguments.delimiter,
                   "field separator: one character, tab or blanks (default: a comma when the "
                   "header holds one, "
                   "else blanks and tabs)")
        ->type_name("C");
    app.add_flag("--no-header", arguments.no_header,
                 "the first line is data; columns are numbered from 1");
    app.add_flag("--decimal-comma", arguments.decimal_comma, "values are written 5,2");
    app.add_flag("--pad", arguments.pad,
                 "keep partial first and last years, their absent days as -999");
    app.add_option("--coverage", arguments.coverage, "write the completeness of every month as CSV")
        ->type_name("FILE");
    // CLI11 throws CLI::Success for --help and --version, and app.exit prints and returns its
    // status; any other parse error is printed and ends with usage_error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return usage_error;
    }
    return run(arguments);
}
