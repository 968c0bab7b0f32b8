// A new file or folder of the tool's own, beside a final name or in a
// temporary folder: `prefix`, six random characters, then `suffix`. Its
// name is in the cleanup registry before it is made, so a signal never
// leaves it behind, not even empty.
#pragma once

#include <sys/types.h>

#include <string>

#include "apps/outcome.h"
#include "apps/toolkit/cleanup.h"

namespace toolkit {

struct Fresh {
    std::string name;
    cleanup::Entry entry = 0;
    int fd = -1;            // a file's, open for writing; the caller closes it
    apps::Outcome outcome;  // why it could not be made
};

Fresh fresh_file(const std::string& prefix, const std::string& suffix, mode_t mode);
// A folder; `with_contents`: removed with what it holds.
Fresh fresh_folder(const std::string& prefix, bool with_contents);

}  // namespace toolkit
