// floor: the cost of reading a series once, the yardstick of the benchmark.
//
//   floor FILE
//
// Reads FILE in large blocks, parses every number with std::from_chars into
// a float and prints their sum. Numbers are separated by blanks, tabs,
// commas and line ends, as in the programs' input.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t block = 1 << 20;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Room for a number cut by the block end in front of the next block.
    constexpr std::size_t carry_room = 256;
    std::unique_ptr<char[]> buffer(new char[carry_room + block]);
    char* const data = buffer.get() + carry_room;
    std::size_t carried = 0;
    double sum = 0.0;
    long count = 0;
    for (;;) {
        const ssize_t got = ::read(fd, data, block);
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        const char* p = data - carried;
        const char* const end = data + got;
        const bool last = got == 0;
        while (p < end) {
            while (p < end && is_separator(*p)) ++p;
            const char* const start = p;
            while (p < end && !is_separator(*p)) ++p;
            if (p == start) break;
            if (p == end && !last) {
                // Possibly cut: keep it for the next block.
                carried = static_cast<std::size_t>(end - start);
                if (carried > carry_room) return 1;
                std::memmove(data - carried, start, carried);
                p = start;
                break;
            }
            float value = 0.0f;
            const auto [stop, error] = std::from_chars(start, p, value);
            if (error != std::errc{} || stop != p) {
                std::fprintf(stderr, "floor: not a number at value %ld\n", count + 1);
                return 1;
            }
            sum += value;
            ++count;
        }
        if (p == end) carried = 0;
        if (last) break;
    }
    ::close(fd);
    std::printf("%ld values, sum %.6g\n", count, sum);
    return 0;
}
