// run-stations' manifest check on arbitrary text: every station it keeps
// comes from a line of the text and, when nothing is at fault, has an input
// and a report; every problem is a message. The names are only looked up,
// never opened or written.

#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/run-stations/manifest.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    run_stations::RunFiles files;
    files.manifest = "manifest.txt";
    files.joblog = "manifest.txt.joblog";
    files.table = (size % 2) != 0 ? "table.csv" : "";
    const run_stations::CheckResult result = run_stations::check_manifest_text(text, files);
    for (const run_stations::Station& station : result.stations) {
        FUZZ_CHECK(station.line >= 1);
        if (result.problems.empty()) FUZZ_CHECK(!station.input.empty() && !station.report.empty());
    }
    for (const std::string& problem : result.problems) FUZZ_CHECK(!problem.empty());
    return 0;
}
