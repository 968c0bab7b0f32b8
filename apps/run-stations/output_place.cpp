// Where an output goes and how it is put there: the links followed, the
// system asked whether the user may write, and a rename or a copy.
#include "apps/run-stations/output_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "apps/run-stations/manifest.h"
#include "apps/toolkit/quote.h"

namespace run_stations {
namespace {

// As many links as the system itself follows in one name.
constexpr int most_links = 40;

// The system's reason in lower case, as the tools' messages go on.
std::string reason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z' &&
        (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text.front() = static_cast<char>(text.front() - 'A' + 'a');
    return text;
}

std::string folder_of(const std::string& name) {
    const std::string folder = std::filesystem::path(name).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The name in messages: a link also by the file it names.
std::string called(const OutputPlace& place) {
    if (place.target == place.name) return toolkit::shown(place.name);
    return toolkit::shown(place.name) + " (a link to " + toolkit::shown(place.target) + ")";
}

// The mode a new file gets.
mode_t default_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes it, reporting what a close reports (a late write error).
    bool close_now() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, const char* bytes, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        at += written;
    }
    return true;
}

// The staged file's bytes into the target, in place: every link of it
// shows them.
apps::Outcome copy_in(const std::string& staged, const OutputPlace& place) {
    const std::string failed = "cannot copy into " + called(place) + ": ";
    Descriptor in(open(staged.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat staged_status {};
    if (in.get() < 0 || fstat(in.get(), &staged_status) != 0)
        return "cannot read the staged " + toolkit::shown(staged) + ": " + reason(errno) +
               "; the old file is left";
    // No link is followed and no pipe waited for: what is there now must
    // still be the plain file that was planned.
    Descriptor out(open(place.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (out.get() < 0 || fstat(out.get(), &status) != 0)
        return failed + reason(errno) + "; the old file is left";
    if (!S_ISREG(status.st_mode)) return failed + "no longer a regular file; it is left";
    const off_t size = staged_status.st_size;
    // The room first: a full disk refuses before a byte is overwritten.
    if (const int error = posix_fallocate(out.get(), 0, size);
        error != 0 && error != EOPNOTSUPP && error != EINVAL)
        return failed + reason(error) + "; the old file is left";

    std::array<char, 1 << 16> buffer;
    for (off_t at = 0;;) {
        const ssize_t got = read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed + reason(errno) + "; the file may be cut short";
        if (got == 0) break;
        if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(got), at))
            return failed + reason(errno) + "; the file may be cut short";
        at += got;
    }
    if (ftruncate(out.get(), size) != 0 || !out.close_now())
        return failed + reason(errno) + "; the file may be cut short";
    if (unlink(staged.c_str()) != 0)
        return "copied into " + called(place) + ", but cannot remove " + toolkit::shown(staged) +
               ": " + reason(errno);
    return {};
}

}  // namespace

apps::Outcome plan_output(const std::string& name, OutputPlace& place) {
    place = OutputPlace{name, name, false, std::nullopt};
    if (name.empty()) return "no file name";
    struct stat status {};
    bool exists = false;
    for (int links = 0;; ++links) {
        if (lstat(place.target.c_str(), &status) != 0) {
            if (errno != ENOENT) return "cannot write " + called(place) + ": " + reason(errno);
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            break;
        }
        if (links == most_links)
            return "cannot write " + toolkit::shown(name) + ": " + reason(ELOOP);
        std::string text(PATH_MAX, '\0');
        const ssize_t length = readlink(place.target.c_str(), text.data(), text.size());
        if (length <= 0) return "cannot write " + called(place) + ": " + reason(errno);
        if (static_cast<std::size_t>(length) == text.size())
            return "cannot write " + called(place) + ": " + reason(ENAMETOOLONG);
        text.resize(static_cast<std::size_t>(length));
        // A relative link names a file beside the link.
        place.target = (std::filesystem::path(place.target).parent_path() / text).string();
    }
    if (exists) {
        if (S_ISDIR(status.st_mode)) return "cannot write " + called(place) + ": it is a folder";
        if (!S_ISREG(status.st_mode))
            return "cannot write " + called(place) + ": not a regular file";
        if (faccessat(AT_FDCWD, place.target.c_str(), W_OK, AT_EACCESS) != 0)
            return "cannot write " + called(place) + ": " + reason(errno);
        place.copy_in = status.st_nlink > 1;
        place.mode = status.st_mode & 0777;
    }
    const std::string folder = folder_of(place.target);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "cannot make a file beside " + called(place) + ": " + toolkit::shown(folder) + ": " +
               reason(errno);
    return {};
}

std::string staged_beside(const OutputPlace& place, std::string_view extension) {
    return place.target + std::string(staged_suffix) + std::string(extension);
}

apps::Outcome promote_output(const std::string& staged, const OutputPlace& place) {
    // The target as it is now: a hard link or a change of mode made since
    // the plan counts as well.
    struct stat now {};
    const bool there = lstat(place.target.c_str(), &now) == 0 && S_ISREG(now.st_mode);
    if (there && (place.copy_in || now.st_nlink > 1)) return copy_in(staged, place);
    if (there && faccessat(AT_FDCWD, place.target.c_str(), W_OK, AT_EACCESS) != 0)
        return "cannot write " + called(place) + ": " + reason(errno) + "; the old file is left";
    const mode_t mode = there ? now.st_mode & 0777 : place.mode.value_or(default_mode());
    if (chmod(staged.c_str(), mode) != 0)
        return "cannot give " + toolkit::shown(staged) + " its mode: " + reason(errno) +
               "; the old file is left";
    // An owner other than the run's is given to the new file, or, where
    // the system refuses that, kept by writing into the old one.
    struct stat mine {};
    if (there && stat(staged.c_str(), &mine) == 0 &&
        (now.st_uid != mine.st_uid || now.st_gid != mine.st_gid) &&
        chown(staged.c_str(), now.st_uid, now.st_gid) != 0)
        return copy_in(staged, place);
    if (rename(staged.c_str(), place.target.c_str()) != 0)
        return "cannot put " + called(place) + " in place: " + reason(errno) +
               "; the old file is left";
    return {};
}

}  // namespace run_stations
