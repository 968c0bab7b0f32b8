// Files written under a temporary name beside their final one, then renamed
// into place together at the end: a failed or killed run leaves every final
// file as it was and nothing else behind.
//
// While a Staging lives, SIGINT, SIGTERM and SIGHUP remove the staging
// files before they end the run, and a file-size limit (SIGXFSZ) is ignored
// so that it shows as a failed write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mkseries {

class Staging {
public:
    Staging();
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // Writes the bytes to a new file beside `target`. Empty on success,
    // else what went wrong.
    std::string stage(const std::filesystem::path& target, const std::string& bytes);

    // Renames every staged file onto its target, in the order staged.
    std::string commit();

private:
    std::vector<std::filesystem::path> targets_;
};

}  // namespace mkseries
