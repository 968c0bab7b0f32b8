/*
 * Wraps a libcsv parser so that text goes in one line at a time, each line end parsed by itself,
 * with fields and row ends passed to the FieldSink through two static callbacks that get this
 * object as their context pointer. feed sets row_begun_ from the bytes it passes, and on_row_end
 * clears it, so quote_open can tell after any line whether a row is still unfinished. Construct,
 * feed the lines in order, then call finish once.
 */
#include "apps/csv_lines.h"

#include <algorithm>

namespace csv_lines {

CsvLines::CsvLines(Options options, FieldSink& sink) : delimiter_(options.delimiter), sink_(sink) {
    // ready_ records whether csv_init succeeded; when it did not, parser_ is never configured or
    // freed, and feed and finish refuse at once.
    ready_ = csv_init(&parser_, options.empty_is_nothing ? CSV_EMPTY_IS_NULL : 0) == 0;
    if (ready_) csv_set_delim(&parser_, static_cast<unsigned char>(delimiter_));
    if (ready_ && options.block_size != 0) csv_set_blk_size(&parser_, options.block_size);
}

CsvLines::~CsvLines() {
    if (ready_) csv_free(&parser_);
}

bool CsvLines::parse(std::string_view text) {
    return csv_parse(&parser_, text.data(), text.size(), on_field, on_row_end, this) == text.size();
}

std::string CsvLines::feed(std::string_view line) {
    if (!ready_) return "out of memory";
    // libcsv ends a row only at a line end outside quotes, so each line end
    // goes in alone: a row begun before it and not ended by it is inside a
    // quoted field.
    bool ended = false;
    while (!line.empty()) {
        const std::size_t end = std::min(line.find_first_of("\r\n"), line.size());
        const std::string_view piece = line.substr(0, end);
        // The delimiter begins a row even when it is a tab, so a line of separators alone counts;
        // other spaces and tabs do not.
        for (const char c : piece)
            row_begun_ = row_begun_ || c == delimiter_ || (c != ' ' && c != '\t');
        if (!parse(piece)) return csv_strerror(csv_error(&parser_));
        ended = end < line.size();
        if (ended && !parse(line.substr(end, 1))) return csv_strerror(csv_error(&parser_));
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    // A line fed without its own line end is given one, so its row ends here as the header
    // promises.
    if (!ended && !parse("\n")) return csv_strerror(csv_error(&parser_));
    return {};
}

std::string CsvLines::finish() {
    if (!ready_) return "out of memory";
    if (quote_open()) return "a quoted field is not closed";
    if (csv_fini(&parser_, on_field, on_row_end, this) != 0)
        return csv_strerror(csv_error(&parser_));
    return {};
}

void CsvLines::on_field(void* data, std::size_t size, void* self) {
    auto& reader = *static_cast<CsvLines*>(self);
    if (data == nullptr) return reader.sink_.field(std::nullopt);
    reader.sink_.field(std::string_view(static_cast<const char*>(data), size));
}

void CsvLines::on_row_end(int, void* self) {
    auto& reader = *static_cast<CsvLines*>(self);
    reader.row_begun_ = false;
    reader.sink_.row_end();
}

}  // namespace csv_lines
