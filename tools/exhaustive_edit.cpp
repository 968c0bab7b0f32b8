// The exhaustive field-editing sweep.
//
// Writes single-precision bit patterns with (F6.2) and (F12.2), compares
// each field with the exact decimal reference of edit_reference.h, and reads
// every (F6.2) field that is not asterisks back, expecting the float nearest
// its two-decimal value (NaN for a NaN field). By default every one of the
// 2^32 patterns, on two threads; a slice for quick runs:
//
//   exhaustive_edit [--first HEX] [--last HEX] [--stride N] [--threads N]
//
// Ends with "checked N patterns, M mismatches" and exits 1 on a mismatch.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "textio/edit.h"
#include "tools/edit_reference.h"

namespace {

// The patterns checked are first, first + stride, first + 2 * stride and so on, never past last;
// 64-bit fields let main work out last - first + 1 without overflow when the range is all 2^32
// patterns.
struct Sweep {
    std::uint64_t first = 0;
    std::uint64_t last = 0xffffffff;
    std::uint64_t stride = 1;
    unsigned threads = 2;
};

// Workers claim patterns 65536 at a time, so the full sweep of 2^32 patterns is 65536 blocks.
constexpr std::uint64_t block_size = 1 << 16;
// Every mismatch is counted, but only the first 20 are printed.
constexpr int most_reported = 20;

// Shared by all workers: next_block hands out block indices in order, and the mutex keeps printed
// mismatch lines from interleaving.
struct Totals {
    std::atomic<std::uint64_t> next_block{0};
    std::atomic<std::uint64_t> patterns{0};
    std::atomic<std::uint64_t> read_backs{0};
    std::atomic<std::uint64_t> mismatches{0};
    std::mutex report;
};

void report_mismatch(Totals& totals, std::uint32_t bits, const char* what,
                     const std::string& expected, const std::string& actual) {
    // fetch_add returns the count before this mismatch, so with most_reported 20 the twenty-first
    // mismatch sees 20 and is only counted; the lock is taken only for lines that are printed.
    std::uint64_t seen = totals.mismatches.fetch_add(1);
    if (seen >= most_reported) return;
    std::lock_guard lock(totals.report);
    std::printf("mismatch 0x%08" PRIx32 " (%.9g) %s: expected \"%s\", got \"%s\"\n", bits,
                static_cast<double>(std::bit_cast<float>(bits)), what, expected.c_str(),
                actual.c_str());
    std::fflush(stdout);
}

// Checks one pattern; counts and reports what goes wrong.
void check_pattern(std::uint32_t bits, std::string& record, Totals& totals,
                   std::uint64_t& read_backs) {
    float value = std::bit_cast<float>(bits);
    edit_reference::DecimalExpansion exact(value);

    long long scaled = 0;
    std::string expected6 = exact.fixed_field(6, 2, &scaled);
    record.clear();
    textio::append_fixed_field(record, value, 6, 2);
    // Each pattern reports at most one mismatch: a failed (F6.2) comparison returns before the
    // (F12.2) comparison and the read-back.
    if (record != expected6) {
        report_mismatch(totals, bits, "in (F6.2)", expected6, record);
        return;
    }

    std::string expected12 = exact.fixed_field(12, 2);
    record.clear();
    textio::append_fixed_field(record, value, 12, 2);
    if (record != expected12) {
        report_mismatch(totals, bits, "in (F12.2)", expected12, record);
        return;
    }

    // Asterisk fields are not read back; these include both infinities, since " Infinity" and "
    // -Infinity" are wider than 6, while " NaN" fits and is read back.
    if (expected6[0] == '*') return;
    // Counted locally and added to the shared total once per block in run_worker.
    ++read_backs;
    float read = 0.0f;
    const textio::ReadStatus status =
        textio::read_fixed_field(expected6, 2, textio::BlankMode::null, read);
    // An (F6.2) number field holds at most 999.99, so scaled is at most 99999 in magnitude, inside
    // is_nearest_float's limit of 2^40. A zero field carries no sign, so both zeros expect +0:
    // -0.001f gives "  0.00" and scaled 0.
    bool good =
        status == textio::ReadStatus::done &&
        (std::isnan(value) ? std::isnan(read) : edit_reference::is_nearest_float(scaled, 2, read));
    if (!good) {
        char actual[64];
        std::snprintf(actual, sizeof actual, "status %d, 0x%08" PRIx32 " (%.9g)",
                      static_cast<int>(status), std::bit_cast<std::uint32_t>(read),
                      static_cast<double>(read));
        report_mismatch(totals, bits, "read back from (F6.2)", "the float nearest " + expected6,
                        actual);
    }
}

// Blocks are claimed from the shared counter until its index passes the last block, so a thread
// that finishes early takes more. Progress goes to stderr every 2048 blocks, that is every 2^27
// patterns.
void run_worker(const Sweep& sweep, std::uint64_t count, Totals& totals,
                std::chrono::steady_clock::time_point start) {
    std::string record;
    record.reserve(32);
    std::uint64_t blocks = (count + block_size - 1) / block_size;
    for (std::uint64_t block; (block = totals.next_block.fetch_add(1)) < blocks;) {
        std::uint64_t begin = block * block_size;
        // The last block stops at count, which need not be a multiple of block_size.
        std::uint64_t end = std::min(begin + block_size, count);
        std::uint64_t read_backs = 0;
        for (std::uint64_t i = begin; i < end; ++i)
            check_pattern(static_cast<std::uint32_t>(sweep.first + i * sweep.stride), record,
                          totals, read_backs);
        totals.read_backs += read_backs;
        // The += returns the new shared total, which may include blocks other threads have just
        // finished.
        std::uint64_t done = totals.patterns += end - begin;
        if (block % 2048 == 2047) {
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "%" PRIu64 " of %" PRIu64 " patterns, %.0f s\n", done, count,
                         seconds);
        }
    }
}

bool parse_number(const char* text, int base, std::uint64_t& number) {
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text, &end, base);
    // strtoull accepts a leading minus and negates the value, so such text is refused here;
    // overflow sets errno, and an empty or partly read argument leaves end short of the
    // terminator.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
    number = parsed;
    return true;
}

bool parse_arguments(int argc, char** argv, Sweep& sweep) {
    // Options come in flag-value pairs, and a flag given twice keeps its last value. --first and
    // --last are read in base 16, where strtoull also accepts a 0x prefix.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        std::uint64_t number = 0;
        bool hex = std::strcmp(argv[i], "--first") == 0 || std::strcmp(argv[i], "--last") == 0;
        if (!parse_number(argv[i + 1], hex ? 16 : 10, number)) return false;
        if (std::strcmp(argv[i], "--first") == 0)
            sweep.first = number;
        else if (std::strcmp(argv[i], "--last") == 0)
            sweep.last = number;
        else if (std::strcmp(argv[i], "--stride") == 0)
            sweep.stride = number;
        else if (std::strcmp(argv[i], "--threads") == 0)
            sweep.threads = static_cast<unsigned>(number);
        else
            return false;
    }
    return sweep.first <= sweep.last && sweep.last <= 0xffffffff && sweep.stride >= 1 &&
           sweep.threads >= 1 && sweep.threads <= 64;
}

}  // namespace

int main(int argc, char** argv) {
    Sweep sweep;
    if (!parse_arguments(argc, argv, sweep)) {
        std::fprintf(
            stderr,
            "usage: exhaustive_edit [--first HEX] [--last HEX] [--stride N] [--threads N]\n");
        return 2;
    }
    // With first 0, last 10 and stride 4 this gives 3 patterns: 0, 4 and 8.
    std::uint64_t count = (sweep.last - sweep.first) / sweep.stride + 1;
    std::printf("patterns 0x%08" PRIx64 " to 0x%08" PRIx64 " in steps of %" PRIu64 ": %" PRIu64
                " patterns on %u threads\n",
                sweep.first, sweep.last, sweep.stride, count, sweep.threads);
    std::fflush(stdout);

    Totals totals;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < sweep.threads; ++t)
        workers.emplace_back(run_worker, std::cref(sweep), count, std::ref(totals), start);
    for (auto& worker : workers) worker.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%" PRIu64 " fields written and compared, %" PRIu64
                " (F6.2) fields read back, %.1f s\n",
                2 * totals.patterns.load(), totals.read_backs.load(), seconds);
    std::printf("checked %" PRIu64 " patterns, %" PRIu64 " mismatches\n", totals.patterns.load(),
                totals.mismatches.load());
    // Exit status 0 means no mismatch, 1 at least one mismatch, and 2 a usage error (returned
    // above).
    return totals.mismatches.load() == 0 ? 0 : 1;
}
