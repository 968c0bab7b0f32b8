// Files for whole-run tests: a fresh folder per test, whole files as bytes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace testsupport {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Readable by every user whatever the umask: some runs are another user's.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms(0644), ignored);
}

// The lines of a text that end with `line_end`, without it; a last line
// without one is left out.
inline std::vector<std::string> lines_of(const std::string& text,
                                         std::string_view line_end = "\n") {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find(line_end, at)) != std::string::npos;
         at = end + line_end.size())
        lines.push_back(text.substr(at, end - at));
    return lines;
}

inline std::string repeat(const std::string& text, std::size_t count) {
    std::string all;
    all.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) all += text;
    return all;
}

// A folder of its own under the system's temporary folder, removed with
// everything in it when the test is done.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "mirel-test") {
        // A name nobody has yet: create_directory says whether it was ours.
        // Made by hand rather than by mkdtemp, so that the tests also build
        // for Windows.
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   (prefix + "-" + std::to_string(random() % 1000000000));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
                path_ = candidate;
                return;
            }
        }
        std::abort();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // A file in it by its full path as text, for the calls that take names.
    std::string full_path(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
