// The record layer on a POSIX system.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "textio/open_handles.h"
#include "textio/platform.h"

namespace textio::platform {
namespace {

OpenHandles open_handles;

std::atomic<InterruptHandler> interrupt_handler{nullptr};
static_assert(std::atomic<InterruptHandler>::is_always_lock_free);

int descriptor(Handle handle) { return static_cast<int>(handle); }

Fault fault_of(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return Fault::not_found;
        case EMFILE:
        case ENFILE: return Fault::too_many_files;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return Fault::access_denied;
        case ENXIO:
        case ENODEV: return Fault::no_device;
        case ENAMETOOLONG:
        case EINVAL: return Fault::bad_name;
        default: return Fault::other;
    }
}

int open_retrying(const char* path, int flags, mode_t mode) {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string current_folder() {
    std::vector<char> buffer(512);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

// Checks what was opened: a folder is refused like a file without access.
OpenedFile opened(int fd, bool read_only) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return OpenedFile::failure(fault_of(error));
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return OpenedFile::failure(Fault::access_denied);
    }
    open_handles.remember(fd);
    const bool regular = S_ISREG(info.st_mode);
    const auto size = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    return {fd, Fault::none, read_only, regular, identity_of(info), size};
}

void on_signal(int signal_number) {
    const int saved_errno = errno;
    const Interrupt interrupt = signal_number == SIGINT    ? Interrupt::control_c
                                : signal_number == SIGQUIT ? Interrupt::control_break
                                                           : Interrupt::window_close;
    if (InterruptHandler handler = interrupt_handler.load()) handler(interrupt);
    errno = saved_errno;
}

}  // namespace

namespace {

// full_path with the current folder already known.
std::string full_path_in(std::string_view name, const std::string& folder) {
    // Without a known current folder a relative name stays relative.
    std::string path = !name.empty() && name.front() == '/' ? "/" : folder;
    const bool folder_form = !name.empty() && (name.back() == '/' || name.ends_with("/."));
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
    }
    if (folder_form && !path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace

std::string full_path(std::string_view name) {
    return full_path_in(name,
                        !name.empty() && name.front() == '/' ? std::string() : current_folder());
}

OpenedFile open_file(const std::string& path, OpenMode mode) {
    constexpr int common = O_CLOEXEC | O_NOCTTY;
    const int flags = mode == OpenMode::read_existing    ? O_RDONLY
                      : mode == OpenMode::write_existing ? O_WRONLY
                                                         : O_RDWR | O_CREAT;
    const int fd = open_retrying(path.c_str(), flags | common, 0666);
    if (fd < 0) return OpenedFile::failure(fault_of(errno));
    return opened(fd, mode == OpenMode::read_existing);
}

bool is_named_pipe(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

std::string temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? full_path(tmpdir) : "/tmp";
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

OpenedFile create_scratch(std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // A file that never has a name cannot be left behind, whenever and
    // however the process ends; its inode number stands in for a name.
    int fd = open_retrying(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat info {};
        path += ::fstat(fd, &info) == 0 ? std::to_string(info.st_ino) : "XXXXXX";
        open_handles.remember(fd);
        return {fd, Fault::none, false, true, identity_of(info), 0};
    }
    if (errno != EOPNOTSUPP && errno != EISDIR) return OpenedFile::failure(fault_of(errno));

    // A file system without unnamed files: a name removed at once, and every
    // signal that can be held back held until it is gone (any of them may
    // end the process; only SIGKILL and SIGSTOP cannot be held, and only
    // SIGKILL may still leave the name).
    sigset_t all, previous;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &previous);
    const std::size_t stem_size = path.size();
    path += "XXXXXX";
    do fd = ::mkostemp(path.data(), O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    int error = fd < 0 ? errno : 0;
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || ::unlink(path.c_str()) != 0)) {
        error = errno;
        ::close(fd);
        fd = -1;
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        path.resize(stem_size);
        return OpenedFile::failure(fault_of(error));
    }
    open_handles.remember(fd);
    return {fd, Fault::none, false, true, identity_of(info), 0};
}

std::ptrdiff_t read_file(Handle handle, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(descriptor(handle), buffer, size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

bool write_file(Handle handle, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(descriptor(handle), bytes, size);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool seek_start(Handle handle) { return ::lseek(descriptor(handle), 0, SEEK_SET) == 0; }

bool seek_back(Handle handle, std::size_t count) {
    return ::lseek(descriptor(handle), -static_cast<off_t>(count), SEEK_CUR) >= 0;
}

bool truncate_here(Handle handle) {
    const off_t position = ::lseek(descriptor(handle), 0, SEEK_CUR);
    if (position < 0) return false;
    for (;;) {
        if (::ftruncate(descriptor(handle), position) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool close_file(Handle handle) {
    open_handles.forget(handle);
    // After EINTR the descriptor is gone all the same on this system.
    return ::close(descriptor(handle)) == 0 || errno == EINTR;
}

Handle console_input() { return STDIN_FILENO; }
Handle console_output() { return STDOUT_FILENO; }

FileIdentity existing_identity(const std::string& name) {
    struct stat info {};
    if (name.empty() || ::stat(name.c_str(), &info) != 0) return {};
    return identity_of(info);
}

namespace {

// What lstat says of one component on the way, and a link's target.
struct ComponentLook {
    int error = 0;  // 0, or lstat's errno
    bool link = false;
    std::string target;
};

// The components looked at for a batch of names: each folder on their way
// is asked once, not once per name.
using ComponentLooks = std::unordered_map<std::string, ComponentLook>;

ComponentLook look_at(const std::string& path) {
    ComponentLook look;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        look.error = errno;
    } else if (S_ISLNK(info.st_mode)) {
        look.link = true;
        std::vector<char> target(static_cast<std::size_t>(info.st_size) + 2);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            look.error = EIO;
        } else {
            look.target.assign(target.data(), static_cast<std::size_t>(length));
        }
    }
    return look;
}

// The path a file made under `name` would get: each existing component
// resolved (links followed), the rest taken as written, ".." going back one
// component either way. `full` is the name's full path; `looks` remembers
// the components of a batch (nullptr: ask for each).
FileKey new_file_key(const std::string& full, ComponentLooks* looks) {
    constexpr int link_limit = 40;     // as the system's own resolution
    std::vector<std::string> pending;  // components still to walk, last first
    const auto push_components = [&pending](std::string_view text) {
        std::vector<std::string> parts;
        while (!text.empty()) {
            const std::size_t slash = text.find('/');
            parts.emplace_back(text.substr(0, slash));
            text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    if (full.empty() || full.front() != '/') return {{}, {}, Fault::other};
    push_components(full);

    std::string resolved;  // "" is the root
    int links = 0;
    bool ends_missing = false;  // the last component looked at is not there
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            resolved.resize(resolved.rfind('/') == std::string::npos ? 0 : resolved.rfind('/'));
            ends_missing = false;
            continue;
        }
        std::string candidate;
        candidate.reserve(resolved.size() + 1 + part.size());
        candidate.append(resolved).append(1, '/').append(part);
        ComponentLook fresh;
        const ComponentLook* look = &fresh;
        if (looks) {
            const auto found = looks->find(candidate);
            look = found != looks->end()
                       ? &found->second
                       : &looks->emplace(candidate, look_at(candidate)).first->second;
        } else {
            fresh = look_at(candidate);
        }
        if (look->error == EIO) return {{}, {}, Fault::other};
        ends_missing = look->error != 0;
        if (look->error != 0) {
            if (look->error != ENOENT && look->error != ENOTDIR)
                return {{}, {}, fault_of(look->error)};
        } else if (look->link) {
            if (++links > link_limit) return {{}, {}, Fault::bad_name};
            const std::string link = look->target;
            if (!link.empty() && link.front() == '/') resolved.clear();
            push_components(link);
            continue;
        }
        resolved = std::move(candidate);
    }
    if (resolved.empty()) resolved = "/";
    // Back in existing files after a "..": the file it names. (Below a
    // component that is not there, nothing is.)
    FileKey key;
    if (!ends_missing) key.identity = existing_identity(resolved);
    if (!key.identity.known) key.new_path = std::move(resolved);
    return key;
}

}  // namespace

FileKey file_key(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return {{}, {}, Fault::bad_name};
    FileKey key;
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
        key.identity = identity_of(info);
        return key;
    }
    if (errno != ENOENT && errno != ENOTDIR) return {{}, {}, fault_of(errno)};
    return new_file_key(full_path(name), nullptr);
}

std::vector<FileKey> file_keys(const std::vector<std::string>& names) {
    std::vector<FileKey> keys;
    keys.reserve(names.size());
    ComponentLooks looks;
    const std::string folder = current_folder();
    for (const std::string& name : names) {
        if (name.empty() || name.find('\0') != std::string::npos) {
            keys.push_back({{}, {}, Fault::bad_name});
            continue;
        }
        struct stat info {};
        if (::stat(name.c_str(), &info) == 0) {
            keys.emplace_back().identity = identity_of(info);
        } else if (errno != ENOENT && errno != ENOTDIR) {
            keys.push_back({{}, {}, fault_of(errno)});
        } else {
            keys.push_back(new_file_key(
                full_path_in(name, name.front() == '/' ? std::string() : folder), &looks));
        }
    }
    return keys;
}

std::size_t longest_entry_name(const std::string& folder) {
    constexpr std::size_t usual = 255;
    std::string at = full_path(folder.empty() ? "." : folder);
    while (!at.empty()) {
        errno = 0;
        const long limit = ::pathconf(at.c_str(), _PC_NAME_MAX);
        if (limit > 0) return static_cast<std::size_t>(limit);
        if (errno != ENOENT && errno != ENOTDIR) return usual;  // no limit, or none known
        const auto slash = at.rfind('/');
        if (slash == std::string::npos || at == "/") break;
        at.resize(slash == 0 ? 1 : slash);
    }
    return usual;
}

bool start_process(InterruptHandler handler) {
    interrupt_handler.store(handler);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // One interrupt at a time: a second key during the first one waits.
    for (int blocked : {SIGINT, SIGQUIT, SIGHUP}) sigaddset(&action.sa_mask, blocked);
    action.sa_flags = SA_RESTART;
    bool keys_installed = true;
    for (int interrupt : {SIGINT, SIGQUIT, SIGHUP}) {
        if (::sigaction(interrupt, &action, nullptr) != 0) keys_installed = false;
    }

    // A closed pipe or the file size limit is a failed write (diagnostic
    // 38), not a silent end of the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    return keys_installed;
}

void raise_interrupt(Interrupt interrupt) {
    // Nothing to do when raising fails: the run then goes on as it would.
    (void)::raise(interrupt == Interrupt::control_c       ? SIGINT
                  : interrupt == Interrupt::control_break ? SIGQUIT
                                                          : SIGHUP);
}

void write_error(std::string_view text) { write_file(STDERR_FILENO, text.data(), text.size()); }

void close_all_files() {
    open_handles.close_all([](Handle handle) { ::close(descriptor(handle)); });
}

namespace {

std::size_t whole_pages(std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

}  // namespace

void* allocate_large(std::size_t size) {
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    if (size == 0 || size > SIZE_MAX / 2) return nullptr;
    size = whole_pages(size);
    constexpr int protection = PROT_READ | PROT_WRITE;
    constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    // Mapped with room to start on a huge-page boundary; the room is given back.
    void* area = ::mmap(nullptr, size + huge_page, protection, flags, -1, 0);
    if (area == MAP_FAILED) {
        // Too little address space for the room: the plain size, small pages.
        area = ::mmap(nullptr, size, protection, flags, -1, 0);
        return area == MAP_FAILED ? nullptr : area;
    }
    // The area is aligned by its address; the casts are the point here.
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + huge_page - 1) & ~(std::uintptr_t{huge_page} - 1);
    if (aligned > start) ::munmap(area, aligned - start);
    if (const std::uintptr_t end = start + size + huge_page; end > aligned + size) {
        ::munmap(reinterpret_cast<void*>(aligned + size),  // NOLINT(performance-no-int-to-ptr)
                 end - (aligned + size));
    }
#ifdef MADV_HUGEPAGE
    // A wish: without huge pages the memory serves all the same.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // NOLINT(performance-no-int-to-ptr)
#endif
    return reinterpret_cast<void*>(aligned);  // NOLINT(performance-no-int-to-ptr)
}

void free_large(void* memory, std::size_t size) {
    if (memory != nullptr) ::munmap(memory, whole_pages(size));
}

void exit_process(int status) { ::_exit(status); }

// Only the low eight bits of a status reach the parent here; every
// diagnostic number fits them.
void exit_with_diagnostic(int number) { ::_exit(number & 0xFF); }

void exit_by_control_c() {
    // Die of SIGINT itself, so that a shell loop stops (status 130).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGINT, &fallback, nullptr);
    sigset_t interrupt_only;
    sigemptyset(&interrupt_only);
    sigaddset(&interrupt_only, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &interrupt_only, nullptr);
    (void)::raise(SIGINT);  // should it fail, the status says the same
    ::_exit(128 + SIGINT);
}

}  // namespace textio::platform
