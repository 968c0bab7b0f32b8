#include "apps/mkseries/staging.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace mkseries {
namespace {

namespace fs = std::filesystem;

// The staging files' names and the folders made, read by the signal
// handler. They change only while `changing` is set; a signal that comes
// then is held until the change is done, so the handler never sees a
// half-changed list.
std::vector<std::string> staged_names;
std::vector<std::string> made_folders;  // outermost first
volatile std::sig_atomic_t changing = 0;
volatile std::sig_atomic_t held_signal = 0;

constexpr int ending_signals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

// remove() is unlink() or rmdir() here, both safe in a handler. A folder
// that is not empty stays: it holds what the run did not put there. A
// staging file that cannot be removed is handed to `left_behind` with the
// reason, where there is one to tell (the handler has no way to).
void remove_staged_and_folders(void (*left_behind)(const std::string& name, int error) = nullptr) {
    for (const auto& name : staged_names) {
        if (std::remove(name.c_str()) != 0 && errno != ENOENT && left_behind)
            left_behind(name, errno);
    }
    // A folder that holds something else by now stays, and rightly so.
    for (auto folder = made_folders.rbegin(); folder != made_folders.rend(); ++folder)
        (void)std::remove(folder->c_str());
}

[[noreturn]] void remove_staged_and_end(int signal_number) {
    remove_staged_and_folders();
    // Without the default action back, raising the signal would come here
    // again: end with the status a signal's end gives instead.
    if (std::signal(signal_number, SIG_DFL) == SIG_ERR) std::_Exit(128 + signal_number);
#ifdef SIG_UNBLOCK
    // Inside its handler the signal is blocked: let it through, so that the
    // run ends by the signal, as the caller expects of SIGINT or SIGTERM.
    sigset_t signal_set;
    sigemptyset(&signal_set);
    sigaddset(&signal_set, signal_number);
    sigprocmask(SIG_UNBLOCK, &signal_set, nullptr);
#endif
    (void)std::raise(signal_number);  // should it fail, the status says the same
    std::_Exit(128 + signal_number);
}

extern "C" void on_ending_signal(int signal_number) {
    if (changing) {
        held_signal = signal_number;
        return;
    }
    remove_staged_and_end(signal_number);
}

// While one lives, the names may change: a signal is held until it ends,
// or, once kept, beyond it until the next one ends.
class HeldSignals {
public:
    HeldSignals() {
        changing = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~HeldSignals() {
        if (kept_) return;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        changing = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (held_signal) remove_staged_and_end(held_signal);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    void keep() { kept_ = true; }

private:
    bool kept_ = false;
};

std::string failure(const std::string& what, const fs::path& target, int error) {
    return what + " " + target.string() + ": " + std::generic_category().message(error);
}

// "NAME.new~k3x9" or "NAME.old~k3x9": short, so that a long name still fits
// the file system's limit with it.
std::string name_beside(const fs::path& target, const char* kind) {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = target.string() + "." + kind + "~";
    auto bits = random();
    for (int i = 0; i < 4; ++i, bits /= 36) name += digits[bits % 36];
    return name;
}

// Creates a file that did not exist ("x"), so an existing one is never taken.
std::FILE* create_new(const std::string& name) { return std::fopen(name.c_str(), "wbx"); }

// Keeps the file at `target` under a new name beside it: a second link to
// it, or a copy where the file system has no links. Empty when it failed.
std::string keep_backup(const fs::path& target, std::error_code& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = name_beside(target, "old");
        fs::create_hard_link(target, name, error);
        if (error && error != std::errc::file_exists) {
            error.clear();
            fs::copy_file(target, name, fs::copy_options::none, error);
        }
        if (!error) return name;
        if (error != std::errc::file_exists) return {};
    }
    return {};
}

// Without its handlers a run could end leaving its staging files: such a
// run does not start (main reports what it throws).
void install(int signal_number, void (*handler)(int)) {
    const auto before = std::signal(signal_number, handler);
    // A signal ignored by whoever started the run (nohup) stays ignored.
    const bool refused =
        before == SIG_ERR || (before == SIG_IGN && std::signal(signal_number, SIG_IGN) == SIG_ERR);
    if (refused)
        throw std::runtime_error("cannot install the handler of signal " +
                                 std::to_string(signal_number) + ": " +
                                 std::generic_category().message(errno));
}

// Removes a backup no longer needed; one that cannot be removed is told
// in `note`.
void drop_backup(const std::string& backup, std::string& note) {
    if (backup.empty() || std::remove(backup.c_str()) == 0) return;
    note += "; the backup " + backup + " is left behind: " + std::generic_category().message(errno);
}

void say_left_behind(const std::string& name, int error) {
    std::cerr << "mkseries: cannot remove " << name << ": "
              << std::generic_category().message(error) << "; it is left behind\n";
}

}  // namespace

Staging::Staging() {
#ifdef SIGXFSZ
    install(SIGXFSZ, SIG_IGN);
#endif
    for (const int signal_number : ending_signals) install(signal_number, on_ending_signal);
}

Staging::~Staging() {
    {
        const HeldSignals held;
        remove_staged_and_folders(say_left_behind);
        staged_names.clear();
        made_folders.clear();
    }
    // The handlers go. Were that refused, a handler left would find
    // nothing to remove and end the run as the signal would.
    for (const int signal_number : ending_signals) {
        if (std::signal(signal_number, SIG_DFL) == SIG_IGN)
            static_cast<void>(std::signal(signal_number, SIG_IGN));
    }
}

std::string Staging::interrupted_by() const {
    switch (held_signal) {
        case 0: return {};
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
#ifdef SIGHUP
        case SIGHUP: return "SIGHUP";
#endif
        default: return "signal " + std::to_string(held_signal);
    }
}

Outcome Staging::make_folder(const fs::path& folder) {
    std::vector<fs::path> missing;  // innermost first
    for (fs::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(at, error))) break;
        missing.push_back(at);
        if (at.parent_path() == at) break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        std::error_code error;
        const HeldSignals held;
        if (fs::create_directory(*at, error)) made_folders.push_back(at->string());
        if (error) return "cannot make the folder " + at->string() + ": " + error.message();
    }
    return {};
}

Outcome Staging::stage(const fs::path& target, const std::string& bytes) {
    std::FILE* file = nullptr;
    std::string name;
    int error = 0;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        name = name_beside(target, "new");
        {
            const HeldSignals held;
            file = create_new(name);
            error = errno;
            if (file) staged_names.push_back(name);
        }
        if (!file && error != EEXIST) break;
    }
    if (!file) return failure("cannot create a file beside", target, error);
    targets_.push_back(target);
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    const int write_error = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return {};
    return failure("cannot write", target, written ? errno : write_error);
}

// The renames hold signals off together: a signal that comes among them
// waits until every file is in place, or every file is back.
Outcome Staging::commit() {
    HeldSignals held;
#ifdef SIGPIPE
    // From here on the files are the run's result: a reader of standard
    // error that went away must not end it between two renames, nor change
    // its status after them.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        return "cannot ignore SIGPIPE: " + std::generic_category().message(errno) +
               "; nothing was replaced";
#endif
    std::vector<std::string> backups(targets_.size());  // empty: no file was there
    for (std::size_t t = 0; t < targets_.size(); ++t) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(targets_[t], error))) continue;
        backups[t] = keep_backup(targets_[t], error);
        if (backups[t].empty()) {
            std::string note;
            for (const auto& backup : backups) drop_backup(backup, note);
            return "cannot keep the old " + targets_[t].string() +
                   " under a backup name: " + error.message() + "; nothing was replaced" + note;
        }
    }
    std::size_t renamed = 0;
    bool removed = false;  // the old name of the target that failed is gone
    std::error_code rename_error;
    for (; renamed < targets_.size(); ++renamed) {
        // The old name goes first, its file kept by the backup: a rename onto
        // an existing file makes some file systems (ext4) write the new file
        // out at once, which for thousands of series costs more than the run.
        removed = false;
        if (!backups[renamed].empty()) {
            fs::remove(targets_[renamed], rename_error);
            if (rename_error) break;
            removed = true;
        }
        fs::rename(staged_names[renamed], targets_[renamed], rename_error);
        if (rename_error) break;
    }
    if (renamed == targets_.size()) {
        std::string note;
        for (const auto& backup : backups) drop_backup(backup, note);
        // Kept from here on, also when a signal held during the renames
        // ends the run: a report's folder is still empty.
        staged_names.clear();
        made_folders.clear();
        targets_.clear();
        // The files are the run's result: a signal waits until the run has
        // said what it wrote.
        held.keep();
        // A backup left behind is a file the run was not to leave.
        if (!note.empty()) return "every file is in place" + note;
        return {};
    }
    // Put back what was replaced, last first.
    std::string problem =
        "cannot write " + targets_[renamed].string() + ": " + rename_error.message();
    std::vector<std::string> states(targets_.size(), "old");
    bool all_back = true;
    for (std::size_t t = renamed + (removed ? 1 : 0); t-- > 0;) {
        std::error_code error;
        if (backups[t].empty())
            fs::remove(targets_[t], error);
        else
            fs::rename(backups[t], targets_[t], error);
        if (error) {
            all_back = false;
            states[t] = t == renamed         ? "absent, the old one kept as " + backups[t]
                        : backups[t].empty() ? "new (it did not exist before)"
                                             : "new, the old one kept as " + backups[t];
        }
    }
    // The backups of the files never replaced are not needed.
    std::string note;
    for (std::size_t t = renamed + (removed ? 1 : 0); t < targets_.size(); ++t)
        drop_backup(backups[t], note);
    std::string listing;
    for (std::size_t t = 0; t < targets_.size(); ++t)
        listing += "\n  " + targets_[t].string() + ": " + states[t];
    staged_names.erase(staged_names.begin(), staged_names.begin() + static_cast<long>(renamed));
    targets_.erase(targets_.begin(), targets_.begin() + static_cast<long>(renamed));
    if (renamed == 0 && all_back) return problem + "; nothing was replaced" + note;
    if (all_back)
        return problem + "; put back the " +
               (renamed == 1 ? std::string("file") : std::to_string(renamed) + " files") +
               " replaced before it" + note;
    problem += "; putting back the files replaced before it failed, the files now are:" + listing;
    return problem + note;
}

}  // namespace mkseries
