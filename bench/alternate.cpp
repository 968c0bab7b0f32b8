// alternate: times two commands in turns, A B A B ..., after warm-up runs.
//
//   alternate RUNS WARMUP A_STDIN A_COMMAND... -- B_STDIN B_COMMAND...
//
// Each command runs with its standard input from the file given before it
// (- for /dev/null) and its standard output thrown away. Running the two in
// turns exposes both to the same load on a shared machine, so the ratio of a
// pair stays meaningful when the absolute times drift. Prints the median wall
// time of each command, the median of the pairwise ratios B / A (of wall
// time, and of processor time, which a loaded machine disturbs less) and the
// largest peak resident memory of each (the kernel's own count, as
// /usr/bin/time reports it).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string stdin_path;
    std::vector<char*> argv;
};

struct Timing {
    double seconds = 0.0;      // wall clock
    double cpu_seconds = 0.0;  // user and system time of the child
    long peak_kib = 0;
};

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6;
}

Timing run(const Command& command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        const char* input = command.stdin_path == "-" ? "/dev/null" : command.stdin_path.c_str();
        const int in = ::open(input, O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::execv(command.argv[0], command.argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) < 0) {
        std::perror("wait4");
        std::exit(1);
    }
    const auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "alternate: %s failed (status %d)\n", command.argv[0], status);
        std::exit(1);
    }
    return {std::chrono::duration<double>(stop - start).count(),
            seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: alternate RUNS WARMUP A_STDIN A_COMMAND... -- B_STDIN B_COMMAND...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const int warmup = std::atoi(argv[2]);
    Command commands[2];
    int which = 0;
    commands[0].stdin_path = argv[3];
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && which == 0 && i + 1 < argc) {
            which = 1;
            commands[1].stdin_path = argv[++i];
            continue;
        }
        commands[which].argv.push_back(argv[i]);
    }
    if (which != 1 || commands[0].argv.empty() || commands[1].argv.empty() || runs < 1) {
        std::fprintf(stderr, "alternate: two commands needed\n");
        return 2;
    }
    for (Command& command : commands) command.argv.push_back(nullptr);

    for (int i = 0; i < warmup; ++i) {
        run(commands[0]);
        run(commands[1]);
    }
    std::vector<double> a_times, b_times, ratios, cpu_ratios;
    long a_peak = 0, b_peak = 0;
    for (int i = 0; i < runs; ++i) {
        const Timing a = run(commands[0]);
        const Timing b = run(commands[1]);
        a_times.push_back(a.seconds);
        b_times.push_back(b.seconds);
        ratios.push_back(b.seconds / a.seconds);
        if (a.cpu_seconds > 0.0) cpu_ratios.push_back(b.cpu_seconds / a.cpu_seconds);
        a_peak = std::max(a_peak, a.peak_kib);
        b_peak = std::max(b_peak, b.peak_kib);
    }
    std::printf(
        "a_median_ms %.3f b_median_ms %.3f ratio_median %.3f ratio_min %.3f ratio_max %.3f "
        "cpu_ratio_median %.3f a_peak_kib %ld b_peak_kib %ld\n",
        median(a_times) * 1e3, median(b_times) * 1e3, median(ratios),
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()),
        cpu_ratios.empty() ? 0.0 : median(cpu_ratios), a_peak, b_peak);
    return 0;
}
