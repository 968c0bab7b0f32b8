/*
 * Makes a file or folder under a new name: prefix, six random characters, suffix. The name is
 * registered with cleanup before it is created. Creation uses O_EXCL or mkdir, so an existing name
 * is never taken over. A clash (EEXIST) forgets the entry and tries again, up to 100 times; any
 * other error returns at once with its message in outcome.
 */
#include "apps/toolkit/fresh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace toolkit {
namespace {

// One 64-bit draw from a generator seeded once per process gives six base-62 digits, lowest first:
// each step takes bits % 62, then divides by 62.
std::string random_part() {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char letters[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string part;
    auto bits = random();
    for (int i = 0; i < 6; ++i, bits /= 62) part += letters[bits % 62];
    return part;
}

// mode applies only to files; folders are always made 0700.
Fresh make(const std::string& prefix, const std::string& suffix, bool folder, mode_t mode,
           bool with_contents) {
    Fresh fresh;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fresh.name = prefix + random_part() + suffix;
        // Named, made and, when taken, forgotten with the signals held: a
        // signal in between would remove a file of the same name that is
        // not the tool's.
        const cleanup::Held held;
        fresh.entry = folder ? (with_contents ? cleanup::add_tree(fresh.name)
                                              : cleanup::add_folder(fresh.name))
                             : cleanup::add_file(fresh.name);
        int error = 0;
        if (folder) {
            if (mkdir(fresh.name.c_str(), 0700) == 0) return fresh;
            error = errno;
        } else {
            fresh.fd = open(fresh.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fresh.fd >= 0) return fresh;
            error = errno;
        }
        // Forgetting the entry while still held keeps the handler from removing a name that open
        // or mkdir refused.
        cleanup::forget(fresh.entry);
        if (error != EEXIST) {
            fresh.outcome = std::strerror(error);
            return fresh;
        }
    }
    fresh.outcome = "no new name beginning " + prefix + " could be made";
    return fresh;
}

}  // namespace

Fresh fresh_file(const std::string& prefix, const std::string& suffix, mode_t mode) {
    return make(prefix, suffix, false, mode, false);
}

Fresh fresh_folder(const std::string& prefix, bool with_contents) {
    return make(prefix, "", true, 0700, with_contents);
}

}  // namespace toolkit
