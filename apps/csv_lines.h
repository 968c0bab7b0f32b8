// CSV read a line at a time with libcsv, for the tools that must know the
// line each row starts on: mkseries' dated tables and run-stations' station
// lists. The fields are libcsv's, with the delimiter and the handling of
// empty fields the caller asks for. Between lines the reader knows whether
// a quoted field is still open, from libcsv's callbacks alone: a line end
// that does not end a row begun before it is inside quotes.
#pragma once

#include <csv.h>

#include <optional>
#include <string>
#include <string_view>

namespace csv_lines {

struct Options {
    char delimiter = ',';
    // A field with nothing written in it (not even "") arrives as nothing
    // rather than as an empty field.
    bool empty_is_nothing = false;
    // How much libcsv grows a field's buffer by at a time; 0 for its own
    // default. A large step lets a field of megabytes grow in place in a few
    // steps instead of leaving copies of itself behind in memory.
    std::size_t block_size = 0;
};

class FieldSink {
public:
    virtual ~FieldSink() = default;
    // The next field of the row; nothing only with Options::empty_is_nothing.
    virtual void field(std::optional<std::string_view> text) = 0;
    virtual void row_end() = 0;
};

class CsvLines {
public:
    CsvLines(Options options, FieldSink& sink);
    ~CsvLines();
    CsvLines(const CsvLines&) = delete;
    CsvLines& operator=(const CsvLines&) = delete;

    // Feeds one line, with its line end (LF or CR LF) or without: a line
    // without one is ended as if it had one. Empty on success, else libcsv's
    // message.
    std::string feed(std::string_view line);
    // A quoted field opened and not closed by the end of the line fed last:
    // its row goes on on the next line.
    bool quote_open() const { return row_begun_; }
    // Ends the text: empty, or "a quoted field is not closed" (libcsv would
    // pass on everything after the quote as the field), or libcsv's message.
    std::string finish();

private:
    bool parse(std::string_view text);
    static void on_field(void* data, std::size_t size, void* self);
    static void on_row_end(int, void* self);

    csv_parser parser_{};
    bool ready_ = false;
    char delimiter_;
    FieldSink& sink_;
    // Bytes fed since the last row end that begin a row: blanks alone and
    // line ends do not.
    bool row_begun_ = false;
};

}  // namespace csv_lines
