// floor_mmap: the least a reader of a series can do, the second yardstick.
//
//   floor_mmap FILE
//
// Maps FILE whole, parses every number once with std::from_chars into a
// float and prints their sum: no copy of the bytes, no buffer to fill.
// Numbers are separated by blanks, tabs, commas and line ends.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor_mmap FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    const char* data = "";
    if (size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            std::perror(argv[1]);
            return 1;
        }
        data = static_cast<const char*>(mapped);
    }
    const char* p = data;
    const char* const end = data + size;
    double sum = 0.0;
    long count = 0;
    for (;;) {
        while (p < end && is_separator(*p)) ++p;
        if (p == end) break;
        float value = 0.0f;
        const auto [stop, error] = std::from_chars(p, end, value);
        if (error != std::errc{} || (stop != end && !is_separator(*stop))) {
            std::fprintf(stderr, "floor_mmap: not a number at value %ld\n", count + 1);
            return 1;
        }
        sum += value;
        ++count;
        p = stop;
    }
    ::close(fd);
    std::printf("%ld values, sum %.6g\n", count, sum);
    return 0;
}
