// Whether two names are one file, on top of the system's file keys.

#include <string>

#include "textio/platform.h"

namespace textio::platform {

std::string FileKey::text() const {
    if (!known()) return {};
    if (identity.known)
        return "file " + std::to_string(identity.volume) + ':' + std::to_string(identity.index);
    return "new " + new_path;
}

bool same_file(const std::string& name_a, const std::string& name_b, SameFileRule rule) {
    if (rule == SameFileRule::existing_files)
        return existing_identity(name_a).same_as(existing_identity(name_b));
    return file_key(name_a).same_as(file_key(name_b));
}

}  // namespace textio::platform
