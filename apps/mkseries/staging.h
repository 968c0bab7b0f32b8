// Files written under a temporary name beside their final one, then renamed
// into place together at the end, all or none: before the first rename
// every file about to be replaced is kept under a backup name, and when a
// rename fails the files already replaced are put back. A run that fails or
// is interrupted before its commit leaves every final file as it was, and
// nothing else behind: no staging file, no backup, no folder it made.
//
// While a Staging lives, SIGINT, SIGTERM and SIGHUP remove the staging
// files and the folders made before they end the run (the tools' cleanup
// registry holds their names), and a file-size limit
// (SIGXFSZ) is ignored so that it shows as a failed write. The renames hold
// these signals off until they are done. When a rename failed, a signal
// held ends the run once every file is back. When every file is in place
// the signals stay held, so that the run still tells what it wrote; the
// Staging's end then ends the run by the one held. A kill that cannot be
// caught (SIGKILL) or a power loss during the renames can leave some
// targets new and others old; that is beyond what a run can promise.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/outcome.h"
#include "apps/toolkit/cleanup.h"

namespace mkseries {

using apps::Outcome;

class Staging {
public:
    Staging();
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // Makes the folder and the folders above it that are missing; they are
    // removed again unless the commit succeeds.
    Outcome make_folder(const std::filesystem::path& folder);

    // Writes the bytes to a new file beside `target`.
    Outcome stage(const std::filesystem::path& target, const std::string& bytes);

    // Renames every staged file onto its target; a failure says what went
    // wrong and what state every target was left in. When it succeeds the
    // ending signals stay held until the Staging ends.
    Outcome commit();

    // The name of the ending signal held since the commit ("SIGTERM"),
    // empty when none came.
    std::string interrupted_by() const;

private:
    struct Staged {
        std::filesystem::path target;
        std::string name;
        toolkit::cleanup::Entry entry = 0;
    };
    struct Made {
        std::string folder;
        toolkit::cleanup::Entry entry = 0;
    };
    std::vector<Staged> staged_;
    std::vector<Made> folders_;  // outermost first
    // Held from a commit that put every file in place to the Staging's end.
    std::optional<toolkit::cleanup::Held> kept_;
};

}  // namespace mkseries
