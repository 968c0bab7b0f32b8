// The tools' report reader. With the first byte even, the rest is a report
// file: it is read or refused with a message naming it, never more. With
// the first byte odd, the rest gives the values of a run (program, fill,
// first year, records, input name, NoData counts, monthly means); the
// report the programs' own writer makes of them must be read back whole,
// with those values.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "apps/profiles.h"
#include "apps/reports/report_reader.h"
#include "core/calendar.h"
#include "core/report_layout.h"
#include "fuzz/fuzz_check.h"
#include "textio/records.h"

namespace {

// One file of this process that each input is written to.
const std::string& report_path() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fuzz_report_XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        FUZZ_CHECK(fd >= 0);
        ::close(fd);
        std::atexit([] { ::unlink(report_path().c_str()); });
        return pattern;
    }();
    return path;
}

void write_file(std::string_view bytes) {
    std::FILE* file = std::fopen(report_path().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    FUZZ_CHECK(std::fclose(file) == 0);
}

// The input's bytes taken in turn; zeros once they run out.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint32_t next32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | next8();
        return value;
    }
    std::uint8_t next8() {
        if (bytes_.empty()) return 0;
        const std::uint8_t byte = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return byte;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// A report the programs write: the values a run can reach, laid out by the
// report's own lines.
void write_and_read_back(Bytes bytes) {
    const std::uint8_t choice = bytes.next8();
    const core::ProgramProfile& profile =
        (choice & 1) != 0 ? apps::dew_profile() : apps::mirel_profile();
    core::RunParameters params;
    params.fill = (choice & 2) != 0 ? core::Fill::month : core::Fill::period;
    // Years that print in the report's four digits.
    params.first_year = static_cast<std::int32_t>(bytes.next32() % 10999) - 999;
    params.year_count =
        1 + static_cast<std::int32_t>(bytes.next32() % std::min(400, 10000 - params.first_year));
    params.leap_day_count = core::count_leap_years(params.first_year, params.year_count);
    params.record_count = core::days_per_common_year * params.year_count + params.leap_day_count +
                          static_cast<std::int32_t>(bytes.next32() % (core::days_per_common_year -
                                                                      params.leap_day_count));
    // A name as the dialog takes it: printable, no blank at either end.
    const std::size_t name_length = 1 + bytes.next8() % 60;
    params.input_name.fill(' ');
    for (std::size_t i = 0; i < name_length; ++i)
        params.input_name[i] = static_cast<char>('!' + bytes.next8() % 94);
    core::NoDataCounts nodata;
    for (std::size_t q = 0; q < profile.quantities.size(); ++q)
        nodata.counts.push_back(static_cast<std::int32_t>(
            bytes.next32() % (static_cast<std::uint32_t>(params.record_count) + 1)));
    core::MonthlyMeans means(profile.quantities.size());
    for (auto& column : means.means)
        for (float& mean : column) mean = std::bit_cast<float>(bytes.next32());

    std::string text;
    for (const core::ReportLine& line : core::report_lines(profile, params, nodata, means)) {
        text += line.layout.empty() ? textio::free_records({std::string_view(line.text)})
                                    : textio::fixed_records(line.layout, line.values);
    }
    write_file(text);
    const auto read = report_reader::read_report_file(report_path(), "report");
    if (read.failed())
        std::fprintf(stderr, "a report the programs write is refused: %s\n",
                     read.problem().c_str());
    FUZZ_CHECK(!read.failed());
    const report_reader::ReadReport& report = read.value();
    FUZZ_CHECK(report.profile == &profile);
    FUZZ_CHECK(report.values.fill == core::fill_name(params.fill));
    FUZZ_CHECK(report.values.first_year == std::to_string(params.first_year));
    FUZZ_CHECK(report.values.records == std::to_string(params.record_count));
    FUZZ_CHECK(report.values.nodata.size() == profile.quantities.size());
    for (std::size_t q = 0; q < profile.quantities.size(); ++q)
        FUZZ_CHECK(report.values.nodata[q] == std::to_string(nodata.counts[q]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) != 0) {
        write_and_read_back(Bytes({data + 1, size - 1}));
        return 0;
    }
    write_file({reinterpret_cast<const char*>(data + 1), size - 1});
    const auto read = report_reader::read_report_file(report_path(), "report");
    if (read.failed()) {
        FUZZ_CHECK(read.problem().starts_with("report:"));
        return 0;
    }
    FUZZ_CHECK(read->profile != nullptr);
    for (const auto& month : read->values.months)
        FUZZ_CHECK(month.size() == read->profile->quantities.size() + 1);
    return 0;
}
