#include "apps/mkseries/staging.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace mkseries {
namespace {

namespace fs = std::filesystem;
namespace cleanup = toolkit::cleanup;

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
void refuse_without(const Outcome& installed) {
    if (installed.failed()) throw std::runtime_error(installed.problem());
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
    if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
        refuse_without("cannot ignore SIGXFSZ: " + std::generic_category().message(errno));
    refuse_without(cleanup::catch_end_signals(cleanup::Mode::at_once));
}

Staging::~Staging() {
    {
        const cleanup::Held held;
        for (const auto& file : staged_) {
            if (std::remove(file.name.c_str()) != 0 && errno != ENOENT)
                say_left_behind(file.name, errno);
            cleanup::forget(file.entry);
        }
        // A folder that is not empty stays: it holds what the run did not
        // put there.
        for (auto made = folders_.rbegin(); made != folders_.rend(); ++made) {
            (void)std::remove(made->folder.c_str());
            cleanup::forget(made->entry);
        }
    }
    cleanup::release_end_signals();
    // A signal held since the commit ends the run now, the summary told.
    kept_.reset();
}

std::string Staging::interrupted_by() const {
    switch (const int number = cleanup::held_signal()) {
        case 0: return {};
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(number);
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
        // Named before it is made: a signal between the two finds it.
        const cleanup::Held held;
        const auto entry = cleanup::add_folder(at->string());
        if (fs::create_directory(*at, error))
            folders_.push_back({at->string(), entry});
        else
            cleanup::forget(entry);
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
            // Named before it is made, so that a signal never leaves it.
            const cleanup::Held held;
            const auto entry = cleanup::add_file(name);
            file = create_new(name);
            error = errno;
            if (file)
                staged_.push_back({target, name, entry});
            else
                cleanup::forget(entry);
        }
        if (!file && error != EEXIST) break;
    }
    if (!file) return failure("cannot create a file beside", target, error);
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
    const cleanup::Held held;
    // From here on the files are the run's result: a reader of standard
    // error that went away must not end it between two renames, nor change
    // its status after them.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        return "cannot ignore SIGPIPE: " + std::generic_category().message(errno) +
               "; nothing was replaced";
    std::vector<std::string> backups(staged_.size());  // empty: no file was there
    for (std::size_t t = 0; t < staged_.size(); ++t) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(staged_[t].target, error))) continue;
        backups[t] = keep_backup(staged_[t].target, error);
        if (backups[t].empty()) {
            std::string note;
            for (const auto& backup : backups) drop_backup(backup, note);
            return "cannot keep the old " + staged_[t].target.string() +
                   " under a backup name: " + error.message() + "; nothing was replaced" + note;
        }
    }
    std::size_t renamed = 0;
    bool removed = false;  // the old name of the target that failed is gone
    std::error_code rename_error;
    for (; renamed < staged_.size(); ++renamed) {
        // The old name goes first, its file kept by the backup: a rename onto
        // an existing file makes some file systems (ext4) write the new file
        // out at once, which for thousands of series costs more than the run.
        removed = false;
        if (!backups[renamed].empty()) {
            fs::remove(staged_[renamed].target, rename_error);
            if (rename_error) break;
            removed = true;
        }
        fs::rename(staged_[renamed].name, staged_[renamed].target, rename_error);
        if (rename_error) break;
    }
    if (renamed == staged_.size()) {
        std::string note;
        for (const auto& backup : backups) drop_backup(backup, note);
        // Kept from here on, also when a signal held during the renames
        // ends the run: a report's folder is still empty.
        for (const auto& file : staged_) cleanup::forget(file.entry);
        for (const auto& made : folders_) cleanup::forget(made.entry);
        staged_.clear();
        folders_.clear();
        // The files are the run's result: a signal waits until the run has
        // said what it wrote.
        kept_.emplace();
        // A backup left behind is a file the run was not to leave.
        if (!note.empty()) return "every file is in place" + note;
        return {};
    }
    // Put back what was replaced, last first.
    std::string problem =
        "cannot write " + staged_[renamed].target.string() + ": " + rename_error.message();
    std::vector<std::string> states(staged_.size(), "old");
    bool all_back = true;
    for (std::size_t t = renamed + (removed ? 1 : 0); t-- > 0;) {
        std::error_code error;
        if (backups[t].empty())
            fs::remove(staged_[t].target, error);
        else
            fs::rename(backups[t], staged_[t].target, error);
        if (error) {
            all_back = false;
            states[t] = t == renamed         ? "absent, the old one kept as " + backups[t]
                        : backups[t].empty() ? "new (it did not exist before)"
                                             : "new, the old one kept as " + backups[t];
        }
    }
    // The backups of the files never replaced are not needed.
    std::string note;
    for (std::size_t t = renamed + (removed ? 1 : 0); t < staged_.size(); ++t)
        drop_backup(backups[t], note);
    std::string listing;
    for (std::size_t t = 0; t < staged_.size(); ++t)
        listing += "\n  " + staged_[t].target.string() + ": " + states[t];
    for (std::size_t t = 0; t < renamed; ++t) cleanup::forget(staged_[t].entry);
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<long>(renamed));
    if (renamed == 0 && all_back) return problem + "; nothing was replaced" + note;
    if (all_back)
        return problem + "; put back the " +
               (renamed == 1 ? std::string("file") : std::to_string(renamed) + " files") +
               " replaced before it" + note;
    problem += "; putting back the files replaced before it failed, the files now are:" + listing;
    return problem + note;
}

}  // namespace mkseries
