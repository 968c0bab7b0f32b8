// The CSV line reader: rows as libcsv splits them, fed a line at a time,
// and whether a quoted field runs on past a line end.
#include "apps/csv_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each row's fields, "<none>" for a field with nothing written in it.
struct Rows : csv_lines::FieldSink {
    std::vector<std::vector<std::string>> rows{{}};
    void field(std::optional<std::string_view> text) override {
        rows.back().emplace_back(text ? std::string(*text) : "<none>");
    }
    void row_end() override { rows.emplace_back(); }
};

TEST(CsvLines, SplitsRowsAndTellsAnOpenQuote) {
    using Fields = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        csv_lines::Options options;
        std::vector<std::string> lines;
        Fields rows;             // complete rows, in order
        std::vector<bool> open;  // quote_open() after each line
        std::string finished;    // what finish() says
    };
    const std::vector<Case> cases{
        {"plain, both line ends",
         {},
         {"a,b\r\n", "c,d\n", "e,f"},
         {{"a", "b"}, {"c", "d"}, {"e", "f"}},
         {false, false, false},
         ""},
        {"a quoted delimiter and quote",
         {},
         {"\"a,b\",\"say \"\"hi\"\"\"\n"},
         {{"a,b", "say \"hi\""}},
         {false},
         ""},
        {"a quote closed on a later line",
         {},
         {"a,\"b\n", "c\",d\n"},
         {{"a", "b\nc", "d"}},
         {true, false},
         ""},
        {"a quote never closed", {}, {"a,\"b\n"}, {}, {true}, "a quoted field is not closed"},
        {"semicolons", {';', false, 0}, {"a;b,c\n"}, {{"a", "b,c"}}, {false}, ""},
        {"empty fields as nothing",
         {',', true, 0},
         {"a,,\"\"\n"},
         {{"a", "<none>", ""}},
         {false},
         ""},
        {"blank lines begin no row", {}, {"\n", "  \n", "a\n"}, {{"a"}}, {false, false, false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows sink;
        csv_lines::CsvLines reader(c.options, sink);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(reader.feed(c.lines[i]), "");
            EXPECT_EQ(reader.quote_open(), c.open[i]) << "after line " << i + 1;
        }
        EXPECT_EQ(reader.finish(), c.finished);
        Fields complete(sink.rows.begin(), sink.rows.end() - 1);
        if (!c.finished.empty()) complete.clear();
        EXPECT_EQ(complete, c.rows);
    }
}

}  // namespace
