// ghcn_dly: how fast the GHCN-Daily reader goes through a file of the
// largest size stations have (about 100 MB), against a floor that only
// finds the line ends of the same text.
//
//   ghcn_dly [MEGABYTES] [RUNS]
//
// The text is made in memory: monthly lines of TMAX, TMIN and PRCP, one
// day in ten not measured. Each run times the floor, then the reader with a
// sink that sums the values it is given; the figures are the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/mkseries/ghcn_dly.h"

namespace {

std::string make_text(std::size_t megabytes) {
    std::string text;
    text.reserve(megabytes * 1000000 + 300);
    const char* elements[] = {"TMAX", "TMIN", "PRCP"};
    char day[16];
    for (int year = 1; text.size() < megabytes * 1000000; year = year % 9999 + 1)
        for (int month = 1; month <= 12; ++month)
            for (const char* element : elements) {
                char head[32];
                std::snprintf(head, sizeof head, "USC00000001%04d%02d%s", year, month, element);
                text += head;
                for (int d = 1; d <= 31; ++d) {
                    const int value = d > 28 || (year + month + d) % 10 == 0
                                          ? -9999
                                          : (year * 7 + month * 13 + d * 31) % 400 - 100;
                    std::snprintf(day, sizeof day, "%5d  7", value);
                    text += day;
                }
                text += '\n';
            }
    return text;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const mkseries::InputText input{"bench.dly", make_text(megabytes)};
    using clock = std::chrono::steady_clock;
    std::vector<double> floor_ms, reader_ms;
    long long sum = 0, lines = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = clock::now();
        for (const char *at = input.text.data(), *end = at + input.text.size();
             (at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr; ++at)
            ++lines;
        floor_ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
        start = clock::now();
        const auto outcome = mkseries::read_ghcn_dly(input, [&](const mkseries::ElementDay& day) {
            sum += static_cast<long long>(day.value.size());
        });
        reader_ms.push_back(
            std::chrono::duration<double, std::milli>(clock::now() - start).count());
        if (outcome.failed()) {
            std::fprintf(stderr, "ghcn_dly: %s\n", outcome.problem().c_str());
            return 1;
        }
    }
    const double mb = static_cast<double>(input.text.size()) / 1e6;
    std::printf("%.0f MB, %lld lines per run: floor %.1f ms, reader %.1f ms (%.0f MB/s)\n", mb,
                lines / runs, median(floor_ms), median(reader_ms), mb / median(reader_ms) * 1000);
    return sum > 0 ? 0 : 1;
}
