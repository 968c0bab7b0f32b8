// make_series: a realistic daily series for the benchmark.
//
//   make_series mirel|dew FIRST_YEAR YEARS SEED OUTPUT
//
// One record per day from 1 January of FIRST_YEAR to 31 December of the
// last year, 29 February in leap years, so that the series is exactly as
// long as the programs need. mirel records hold tmp_max tmp_min hmd, dew
// records tmp hmd, each with two decimals and one blank between them.
// Temperatures follow the seasons with day-to-day persistence, humidity
// stays within 15 to 100 % and falls when it is warm, and about one value
// in a hundred is the NoData value -999. The same seed gives the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Roughly normal: the sum of four uniforms, centred and scaled to unit spread.
    double normal() {
        return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772;
    }

private:
    std::uint64_t state_;
};

bool is_leap_year(long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Two decimals, without a locale; -999 stands alone.
void put_value(std::string& line, double value) {
    long hundredths = std::lround(value * 100.0);
    if (hundredths < 0) {
        line += '-';
        hundredths = -hundredths;
    }
    line += std::to_string(hundredths / 100);
    line += '.';
    line += static_cast<char>('0' + hundredths / 10 % 10);
    line += static_cast<char>('0' + hundredths % 10);
}

void put_nodata_or(std::string& line, Random& random, double value) {
    if (random.uniform() < 0.01) {
        line += "-999";
    } else {
        put_value(line, value);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || (std::string_view(argv[1]) != "mirel" && std::string_view(argv[1]) != "dew")) {
        std::fprintf(stderr, "usage: make_series mirel|dew FIRST_YEAR YEARS SEED OUTPUT\n");
        return 2;
    }
    const bool three_values = std::string_view(argv[1]) == "mirel";
    const long first_year = std::strtol(argv[2], nullptr, 10);
    const long years = std::strtol(argv[3], nullptr, 10);
    Random random(std::strtoull(argv[4], nullptr, 10));
    std::FILE* out = std::fopen(argv[5], "wb");
    if (out == nullptr || years < 0) {
        std::perror(argv[5]);
        return 1;
    }

    constexpr double pi = 3.14159265358979323846;
    double anomaly = 0.0;  // weather: persists for a few days
    double wet = 0.0;      // humidity anomaly, persistent too
    std::string line;
    long records = 0;
    for (long year = first_year; year < first_year + years; ++year) {
        const int days = is_leap_year(year) ? 366 : 365;
        for (int day = 0; day < days; ++day, ++records) {
            const double season = std::sin(2.0 * pi * (day - 105.0) / days);
            anomaly = 0.75 * anomaly + 2.0 * random.normal();
            wet = 0.7 * wet + 6.0 * random.normal();
            const double mean = 10.0 + 8.0 * season + anomaly;
            const double range = 7.0 + 3.0 * season + 1.5 * random.normal();
            double humidity = 80.0 - 10.0 * season - 0.8 * anomaly + wet;
            humidity = std::fmin(100.0, std::fmax(15.0, humidity));

            line.clear();
            if (three_values) {
                put_nodata_or(line, random, mean + std::fabs(range) / 2.0);
                line += ' ';
                put_nodata_or(line, random, mean - std::fabs(range) / 2.0);
            } else {
                put_nodata_or(line, random, mean);
            }
            line += ' ';
            put_nodata_or(line, random, humidity);
            line += '\n';
            if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
                std::perror(argv[5]);
                return 1;
            }
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[5]);
        return 1;
    }
    std::fprintf(stderr, "make_series: %ld records, %ld years from %ld\n", records, years,
                 first_year);
    return 0;
}
