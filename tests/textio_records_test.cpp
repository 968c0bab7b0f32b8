// Records through real files: record ends, the cut behind the first record,
// free-form record limits, reading records however their lines end, scratch
// files read back, names of one file, and names as the dialog and the tools
// read them.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/read_status.h"
#include "support/scoped.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "textio/answers.h"
#include "textio/platform.h"
#include "textio/records.h"
#include "textio/units.h"

namespace {

namespace fs = std::filesystem;
using textio::BlankMode;
using textio::InTarget;
using textio::ItemKind;
using textio::Layout;
using textio::OpenStatus;
using textio::ReadStatus;
using textio::StatusRequest;

using Folder = testsupport::TempFolder;

constexpr int report = 400;
constexpr int input = 10;

TEST(TextioRecords, EveryRecordEndsWithCrLf) {
    Folder folder;
    textio::open_unit(report, folder.full_path("report.txt"), OpenStatus::unknown, BlankMode::null);
    textio::write_fixed(report, {{ItemKind::A, 1, 8, 0}, {ItemKind::I, 2, 5, 0}},
                        {"tmp_max", 1, -2});
    textio::write_free(report, {std::string_view("Number of Years   = "), 10});
    textio::write_free(report, {std::string_view()});
    // Values beyond the end of the layout begin a new record with it.
    textio::write_fixed(report, {{ItemKind::I, 2, 3, 0}}, {1, 2, 3});
    textio::close_unit(report);
    textio::close_unit(report);  // closing again is no error
    EXPECT_EQ(testsupport::read_file(folder / "report.txt"),
              " tmp_max    1   -2\r\n"
              " Number of Years   =           10\r\n"
              " \r\n"
              "  1  2\r\n"
              "  3\r\n");
}

TEST(TextioRecords, TheFirstRecordCutsTheOldFileOffBehindIt) {
    Folder folder;
    const std::string path = folder.full_path("report.txt");
    testsupport::write_file(path, std::string(1000, 'o'));
    const Layout ten{{ItemKind::A, 1, 10, 0}};

    textio::open_unit(report, "  " + path + "   ", "Unknown  ", BlankMode::null);
    EXPECT_EQ(textio::unit_name(report), path);
    textio::write_fixed(report, ten, {"0123456789"});
    EXPECT_EQ(testsupport::read_file(path), "0123456789\r\n");
    textio::write_fixed(report, ten, {"abcdefghij"});
    EXPECT_EQ(fs::file_size(path), 24u);

    // A rewind sets the cut again.
    textio::rewind_unit(report);
    textio::write_fixed(report, ten, {"second run"});
    textio::close_unit(report);
    EXPECT_EQ(testsupport::read_file(path), "second run\r\n");

    // A write after a read goes where the read stopped, not behind the
    // read-ahead, and cuts the rest off.
    testsupport::write_file(path, "line 1\r\nline 2\r\nline 3\r\n");
    textio::open_unit(report, path, OpenStatus::unknown, BlankMode::null);
    char text[6];
    const InTarget target{std::span<char>(text)};
    textio::read_fixed(report, {{ItemKind::A, 1, 6, 0}}, {&target, 1});
    textio::write_fixed(report, ten, {"new line 2"});
    textio::close_unit(report);
    EXPECT_EQ(testsupport::read_file(path), "line 1\r\nnew line 2\r\n");
}

TEST(TextioRecords, FreeFormRecordsHoldAtMost80Characters) {
    Folder folder;
    textio::open_unit(report, folder.full_path("free.txt"), OpenStatus::unknown, BlankMode::null);
    const std::string seventy(70, 's');
    textio::write_free(report, {std::string_view(seventy), 7});
    const std::string long_text(170, 'L');
    textio::write_free(report, {std::string_view("short"), std::string_view(long_text)});
    textio::close_unit(report);
    const std::string written = testsupport::read_file(folder / "free.txt");
    EXPECT_EQ(written, " " + seventy + "\r\n" + std::string(12, ' ') + "7\r\n" + " short\r\n" +
                           " " + std::string(79, 'L') + "\r\n" + " " + std::string(79, 'L') +
                           "\r\n" + " " + std::string(12, 'L') + "\r\n");
    // The same records as text, for a reader to compare a file with.
    EXPECT_EQ(textio::free_records({std::string_view(seventy), 7}) +
                  textio::free_records({std::string_view("short"), std::string_view(long_text)}),
              written);
}

// Reads records one by one as (A20) text until the read reports a status.
std::vector<std::string> read_all(int unit, ReadStatus& end_status) {
    std::vector<std::string> records;
    for (;;) {
        char text[20];
        const InTarget target{std::span<char>(text)};
        const auto result =
            textio::read_fixed(unit, {{ItemKind::A, 1, 20, 0}}, {&target, 1}, StatusRequest::asked);
        if (result.status != ReadStatus::done) {
            end_status = result.status;
            return records;
        }
        std::string record(text, sizeof text);
        record.erase(record.find_last_not_of(' ') + 1);
        records.push_back(record);
    }
}

TEST(TextioRecords, RecordsEndAtLineFeedsAndControlZ) {
    struct Case {
        std::string bytes;
        std::vector<std::string> records;
    };
    const std::vector<Case> cases{
        {"a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"a\nlast", {"a", "last"}},  // the last line needs no line end
        {"a\nlast\r", {"a", "last"}},
        {"x\n\n\r\ny\n", {"x", "", "", "y"}},  // empty records are records
        {"a\r\n\x1a\r\nb\r\n", {"a"}},         // control-Z alone ends the file
        {"a\n\x1a", {"a"}},
        {"\x1a"
         "b\n",
         {"\x1a"
          "b"}},                         // ... but only alone
        {"one\rtwo\r\n", {"one\rtwo"}},  // a CR inside a line stays
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Folder folder;
        testsupport::write_file(folder / "in.txt", c.bytes);
        textio::open_unit(input, folder.full_path("in.txt"), OpenStatus::read_existing,
                          BlankMode::null);
        ReadStatus status = ReadStatus::done;
        EXPECT_EQ(read_all(input, status), c.records);
        EXPECT_EQ(status, ReadStatus::end_of_file);
        EXPECT_EQ(read_all(input, status), std::vector<std::string>{});  // the end stays
        textio::rewind_unit(input);
        EXPECT_EQ(read_all(input, status), c.records);
        textio::close_unit(input);
    }
}

TEST(TextioRecords, LongRecordsAcrossReadBlocks) {
    Folder folder;
    const std::string first(100000, 'a');
    const std::string second(70000, 'b');
    testsupport::write_file(folder / "long.txt", first + "\n" + second + "\r\n" + "c");
    textio::open_unit(input, folder.full_path("long.txt"), OpenStatus::unknown, BlankMode::null);
    std::vector<char> text(200000);
    const InTarget target{std::span<char>(text)};
    const Layout wide{{ItemKind::A, 1, 200000, 0}};
    for (const std::string& expected : {first, second, std::string("c")}) {
        ASSERT_EQ(textio::read_fixed(input, wide, {&target, 1}, StatusRequest::asked).status,
                  ReadStatus::done);
        std::string record(text.begin(), text.end());
        record.erase(record.find_last_not_of(' ') + 1);
        EXPECT_EQ(record, expected);
    }
    EXPECT_EQ(textio::read_fixed(input, wide, {&target, 1}, StatusRequest::asked).status,
              ReadStatus::end_of_file);
    textio::close_unit(input);
}

TEST(TextioRecords, ShortRecordsReadAsIfFollowedByBlanks) {
    struct Case {
        BlankMode mode;
        float second;
    };
    // "  2" cut from a short record: with blanks as zeros it is "  2   ".
    for (const Case& c : {Case{BlankMode::null, 0.02f}, Case{BlankMode::zero, 20.0f}}) {
        Folder folder;
        testsupport::write_file(folder / "in.txt", "  1.50  2\r\n");
        textio::open_unit(input, folder.full_path("in.txt"), OpenStatus::unknown, c.mode);
        float values[3] = {-1, -1, -1};
        const InTarget targets[3] = {&values[0], &values[1], &values[2]};
        const auto result = textio::read_fixed(input, {{ItemKind::F, 3, 6, 2}}, targets);
        EXPECT_EQ(result.status, ReadStatus::done);
        EXPECT_EQ(result.items_done, 3);
        EXPECT_EQ(values[0], 1.5f);
        EXPECT_EQ(values[1], c.second);
        EXPECT_EQ(values[2], 0.0f);
        textio::close_unit(input);
    }
}

TEST(TextioRecords, ScratchFilesReadBackWhatWasWritten) {
    Folder folder;
    const testsupport::ScopedEnvironment tmpdir("TMPDIR", folder.path());
    const Layout layout{{ItemKind::I, 1, 8, 0}, {ItemKind::F, 1, 6, 2}};
    // Two at once, written in turns, as the month files are.
    textio::open_unit(101, "jan.viz", "SCRATCH", BlankMode::null);
    textio::open_unit(102, "feb.viz", OpenStatus::scratch, BlankMode::null);
#ifndef _WIN32
    // Here scratch files go where TMPDIR says and have no name at all;
    // Windows keeps them, hidden, in its own temporary folder.
    EXPECT_EQ(textio::unit_name(101).substr(0, folder.path().size() + 1), folder.path() + "/");
    EXPECT_TRUE(fs::is_empty(folder.path()));
#endif
    EXPECT_FALSE(fs::exists("jan.viz"));
    constexpr std::int32_t count = 60000;  // several scratch blocks
    for (std::int32_t i = 0; i < count; ++i) {
        textio::write_fixed(101, layout, {i, static_cast<float>(i % 100) / 4});
        textio::write_fixed(102, layout, {-i, 0.5f});
    }
    textio::rewind_unit(101);
    textio::rewind_unit(102);
    for (int unit : {101, 102}) {
        std::int32_t number = 0;
        float value = 0;
        const InTarget targets[2] = {&number, &value};
        for (std::int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(textio::read_fixed(unit, layout, targets, StatusRequest::asked).status,
                      ReadStatus::done);
            ASSERT_EQ(number, unit == 101 ? i : -i);
            ASSERT_EQ(value, unit == 101 ? static_cast<float>(i % 100) / 4 : 0.5f);
        }
        EXPECT_EQ(textio::read_fixed(unit, layout, targets, StatusRequest::asked).status,
                  ReadStatus::end_of_file);
        textio::close_unit(unit);
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Reals of one F item (the days of a month file) go out and come back
// record after record, in one call each way: a record for every repeat of
// the item, the last one with what is left. Fields not in the written form
// and short records are read the general way; a failure says how far the
// read got.
TEST(TextioRecords, RealsOfOneItemRecordAfterRecord) {
    Folder folder;
    const Layout layout{{ItemKind::F, 2, 6, 2}};
    const float written[] = {1.5f, -2.25f, 100.0f, 0.004f, -0.006f};
    textio::open_unit(report, folder.full_path("out.txt"), OpenStatus::unknown, BlankMode::null);
    textio::write_fixed(report, layout, std::span<const float>(written));
    textio::close_unit(report);
    EXPECT_EQ(testsupport::read_file(folder / "out.txt"),
              "  1.50 -2.25\r\n100.00  0.00\r\n -0.01\r\n");

    struct Case {
        const char* third_record;
        ReadStatus status;
        int items_done;
    };
    for (const Case& c : {Case{"  3.00  4.00", ReadStatus::done, 6},
                          Case{"  3.00******", ReadStatus::conversion_error, 5},
                          Case{nullptr, ReadStatus::end_of_file, 4}}) {
        SCOPED_TRACE(c.third_record ? c.third_record : "no third record");
        std::string text = "  1.50 -2.25\r\n   1.5    2\r\n";
        if (c.third_record) text += std::string(c.third_record) + "\r\n";
        testsupport::write_file(folder / "in.txt", text);
        textio::open_unit(input, folder.full_path("in.txt"), OpenStatus::unknown, BlankMode::null);
        std::vector<float> values(6, -1.0f);
        const auto result = textio::read_fixed(input, layout, values, StatusRequest::asked);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.items_done, c.items_done);
        const std::vector<float> expected{1.5f, -2.25f, 1.5f, 0.02f, 3.0f, 4.0f};
        for (int i = 0; i < c.items_done; ++i) EXPECT_EQ(values[i], expected[i]) << "value " << i;
        textio::close_unit(input);
    }
}

TEST(TextioRecords, FreeFormReadsFromAFile) {
    Folder folder;
    testsupport::write_file(folder / "in.txt", "1.0 2.0 3.0 4.0\r\n5.0\r\n6.0,7.0\r\n");
    textio::open_unit(input, folder.full_path("in.txt"), OpenStatus::read_existing,
                      BlankMode::null);
    float values[3] = {};
    const InTarget targets[3] = {&values[0], &values[1], &values[2]};
    EXPECT_EQ(textio::read_free(input, targets, StatusRequest::asked).status, ReadStatus::done);
    EXPECT_EQ(values[2], 3.0f);
    const auto result = textio::read_free(input, targets, StatusRequest::asked);
    EXPECT_EQ(values[0], 5.0f);
    EXPECT_EQ(values[2], 7.0f);
    EXPECT_EQ(result.status, ReadStatus::done);
    EXPECT_EQ(textio::read_free(input, targets, StatusRequest::asked).status,
              ReadStatus::end_of_file);
    textio::close_unit(input);
}

TEST(TextioRecords, NamesOfOneFile) {
    Folder folder;
    const std::string path = folder.full_path("in.txt");
    testsupport::write_file(path, "x\n");
    testsupport::write_file(folder / "other.txt", "x\n");
    fs::create_hard_link(path, folder / "hard.txt");
#ifndef _WIN32
    fs::create_symlink(path, folder / "soft.txt");  // Windows asks for a privilege
#endif
    const testsupport::ScopedWorkingFolder working_folder(folder.path());
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases{
        {"in.txt", path, true},
        {"  in.txt   ", "./in.txt", true},
        {"in.txt", "hard.txt", true},
#ifndef _WIN32
        {"soft.txt", path, true},
#endif
        {"in.txt", "other.txt", false},
        {"missing.txt", "missing.txt", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textio::names_same_file(c.a, c.b), c.same) << c.a << " | " << c.b;
    }
}

}  // namespace

namespace {

// Names for files a tool is about to write: existing files by identity, the
// rest by where they would be made, whatever the spelling.
TEST(TextioRecords, NamesOfOneFileBeforeItExists) {
    Folder folder;
    testsupport::write_file(folder / "in.txt", "x\n");
    fs::create_directory(folder / "sub");
#ifndef _WIN32
    fs::create_directories(folder / "deep/inner");
    fs::create_symlink(folder / "deep/inner", folder / "link");
    fs::create_symlink("sub/new.txt", folder / "dangling");
#endif
    const testsupport::ScopedWorkingFolder working_folder(folder.path());
    using textio::platform::SameFileRule;
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases{
        {"new/../in.txt", "in.txt", true},  // `new` does not exist yet
        {"a/b/../../in.txt", "./in.txt", true},
        {"out.txt", "./sub/../out.txt", true},
        {"nd/x/../../out.txt", "out.txt", true},
        {"sub/out.txt", "out.txt", false},
        {"out.txt", "in.txt", false},
        {"missing/a.txt", "missing/b.txt", false},
#ifndef _WIN32
        {"link/new.txt", "deep/inner/new.txt", true},
        {"dangling", "sub/new.txt", true},
        {"link/../in.txt", "in.txt", false},  // `..` of a link is its target's folder
        {"link/../x.txt", "deep/x.txt", true},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textio::platform::same_file(c.a, c.b, SameFileRule::existing_or_new), c.same)
            << c.a << " | " << c.b;
        EXPECT_EQ(textio::platform::file_key(c.a).text() == textio::platform::file_key(c.b).text(),
                  c.same)
            << c.a << " | " << c.b;
    }
    // Many names at once: the same keys, a folder asked once for all.
    std::vector<std::string> names;
    for (const Case& c : cases) names.insert(names.end(), {c.a, c.b});
    names.push_back("");
    const std::vector<textio::platform::FileKey> keys = textio::platform::file_keys(names);
    ASSERT_EQ(keys.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(keys[i].text(), textio::platform::file_key(names[i]).text()) << names[i];
        EXPECT_EQ(keys[i].known(), textio::platform::file_key(names[i]).known()) << names[i];
    }
    // The programs' own check knows existing files only. (Windows takes
    // ".." by name before it looks for a folder: there that name opens the
    // existing file itself.)
#ifndef _WIN32
    EXPECT_FALSE(textio::platform::same_file("new/../in.txt", "in.txt"));
#endif
    EXPECT_FALSE(textio::platform::file_key("").known());
}

// What the dialog makes of an answer line, as the tools ask it.
// The dialog's names lose the blanks at their ends and are at most 255
// characters; a tool's name is every byte it was given.
TEST(TextioRecords, NamesAsTheDialogAndAsATool) {
    using textio::NameReading;
    struct Case {
        std::string name;
        std::optional<std::string_view> dialog, exact;
    };
    const std::string longest(255, 'n'), longer(256, 'n');
    const std::vector<Case> cases{
        {"a.txt", "a.txt", "a.txt"},
        {"  a b.txt  ", "a b.txt", "  a b.txt  "},
        {longest, longest, longest},
        {longer, std::nullopt, longer},
        {std::string("a\0b", 3), std::nullopt, std::nullopt},
        {"", "", std::nullopt},
        {"   ", "", "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(textio::opened_name(c.name, NameReading::dialog), c.dialog);
        EXPECT_EQ(textio::opened_name(c.name, NameReading::exact), c.exact);
    }
}

// A tool's open says why it failed, and a record is read whole, its
// trailing blanks included.
TEST(TextioRecords, ToolsOpenAndReadWholeRecords) {
    using textio::platform::Fault;
    Folder folder;
    testsupport::write_file(folder / " blank ends ", "a  \r\n\r\nb\n\x1a\n");
    ASSERT_EQ(textio::open_unit_to_read(input, folder.full_path(" blank ends "), BlankMode::null),
              Fault::none);
    std::vector<std::string> records;
    std::string record;
    while (textio::read_record(input, record) == ReadStatus::done) records.push_back(record);
    EXPECT_EQ(records, (std::vector<std::string>{"a  ", "", "b"}));
    textio::close_unit(input);
    EXPECT_EQ(textio::open_unit_to_read(input, folder.full_path("blank ends"), BlankMode::null),
              Fault::not_found);
    EXPECT_EQ(textio::open_unit_to_read(input, "", BlankMode::null), Fault::bad_name);
}

TEST(TextioRecords, AnswersReadAsTheDialogReadsThem) {
    struct Case {
        std::string line;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases{
        {"a.txt", "a.txt"},
        {"data/a b.txt", "data/a b.txt"},
        {"/abs/a.txt", "/abs/a.txt"},
        {"a.txt\r", "a.txt"},
        {"  a.txt  ", "a.txt"},
        {"a.txt\t", "a.txt"},
        {"'a.txt'", "a.txt"},
        {"\"a.txt\"", "a.txt"},
        {"'a.txt", std::nullopt},  // the quote would run into the next answer
        {",a.txt", std::nullopt},
        {"", std::nullopt},
        {std::string(255, 'n'), std::string(255, 'n')},
        {std::string(256, 'n'), std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textio::name_in_answer(c.line), c.name) << '"' << c.line << '"';
        EXPECT_EQ(textio::answers_itself(c.line), c.name == c.line) << '"' << c.line << '"';
    }
    EXPECT_EQ(textio::year_in_answer("1991"), 1991);
    EXPECT_EQ(textio::year_in_answer("-2147483648"), INT32_MIN);
    EXPECT_EQ(textio::year_in_answer("2147483648"), std::nullopt);
    EXPECT_EQ(textio::year_in_answer("abc"), std::nullopt);
    EXPECT_EQ(textio::year_in_answer(""), std::nullopt);
}

}  // namespace
