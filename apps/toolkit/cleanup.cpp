/*
 * Keeps in file-scope state the staged names and child process groups that both ordinary code and
 * the end-signal handler read. catch_end_signals installs on_end_signal. In at_once mode the
 * handler calls end_now, which stops the groups, removes what is live, restores the default action
 * and raises the signal again. In noticed mode it only records the number and writes to the wake
 * pipe. Held raises a counter that makes the handler defer its number to held_number, and the
 * outermost Held's destructor then ends the tool with it.
 */
#include "apps/toolkit/cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#else
#include <direct.h>
#endif

namespace toolkit::cleanup {
namespace {

enum class Kind { file, folder, tree };

// An Entry is this record's index in registered; forget clears live instead of erasing, so later
// indices stay valid.
struct Registered {
    std::string name;
    Kind kind = Kind::file;
    volatile std::sig_atomic_t live = 1;
};

// Read by the handler; grown only while a Held lives, so that the handler
// never sees a vector half moved.
std::vector<Registered> registered;
// forget_group zeroes id instead of erasing, so the vector only changes size in add_group, under a
// Held.
struct Group {
    volatile std::sig_atomic_t id = 0;  // 0: a free slot
};
std::vector<Group> groups;
// Depth of nested Held objects; while nonzero the at_once handler stores the signal instead of
// ending.
volatile std::sig_atomic_t holding = 0;
// A later held signal overwrites an earlier one, so the last one to arrive is the one that ends
// the tool.
volatile std::sig_atomic_t held_number = 0;
// Only the first noticed signal is kept; later ones still wake the pipe.
volatile std::sig_atomic_t noticed = 0;
Mode mode = Mode::at_once;
// Read end for wake_fd, write end for the handler; both stay -1 unless catch_end_signals made the
// pipe in noticed mode.
int wake[2] = {-1, -1};

constexpr int end_signals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

// Files go first, then folders in reverse order of registration, so inner folders registered later
// are tried before the folders holding them; rmdir leaves a tree that still has contents.
void remove_in_handler() {
    // In a handler nothing more can be done for a file that stays.
    for (auto& entry : registered) {
        if (entry.live && entry.kind == Kind::file) (void)std::remove(entry.name.c_str());
    }
    for (auto entry = registered.rbegin(); entry != registered.rend(); ++entry) {
#ifndef _WIN32
        if (entry->live && entry->kind != Kind::file) rmdir(entry->name.c_str());
#else
        if (entry->live && entry->kind != Kind::file) _rmdir(entry->name.c_str());
#endif
    }
}

// Inside the handler the signal is blocked by sa_mask, so it is unblocked after the default action
// is restored; the raise then ends the process by the signal itself.
[[noreturn]] void end_now(int number) {
    stop_groups();
    remove_in_handler();
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
#else
    std::signal(number, SIG_DFL);
#endif
    (void)std::raise(number);  // should it fail, the status says the same
    // Reached only when the raise returns: with SIGTERM as 15, the status is 143.
    std::_Exit(128 + number);
}

// In noticed mode the handler returns before looking at holding, so there a Held changes nothing
// in the handler.
extern "C" void on_end_signal(int number) {
    if (mode == Mode::noticed) {
        if (!noticed) noticed = number;
#ifndef _WIN32
        // errno is saved because write may change it under the code the signal interrupted.
        const int saved = errno;
        if (wake[1] >= 0 && write(wake[1], "!", 1) < 0) {
            // a full pipe is readable already
        }
        errno = saved;
#endif
        return;
    }
    if (holding) {
        held_number = number;
        return;
    }
    end_now(number);
}

}  // namespace

// The pipe is made only once and is non-blocking, so the handler's write never blocks. On the
// first failure the text is returned, and signals already handled keep the handler.
apps::Outcome catch_end_signals(Mode chosen, bool even_ignored) {
    mode = chosen;
#ifndef _WIN32
    if (chosen == Mode::noticed && wake[0] < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return "cannot make a pipe: " + std::generic_category().message(errno);
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    // One handler at a time: a second signal waits for the first's.
    sigemptyset(&action.sa_mask);
    for (const int number : end_signals) sigaddset(&action.sa_mask, number);
    for (const int number : end_signals) {
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) != 0)
            return "cannot look at signal " + std::to_string(number) + ": " +
                   std::generic_category().message(errno);
        // A signal ignored at start stays ignored unless even_ignored.
        if (before.sa_handler == SIG_IGN && !even_ignored) continue;
        if (sigaction(number, &action, nullptr) != 0)
            return "cannot install the handler of signal " + std::to_string(number) + ": " +
                   std::generic_category().message(errno);
    }
#else
    for (const int number : end_signals) {
        const auto before = std::signal(number, on_end_signal);
        if (before == SIG_ERR)
            return "cannot install the handler of signal " + std::to_string(number);
        // signal() has already replaced the ignore, so it is put back.
        if (before == SIG_IGN && !even_ignored) std::signal(number, SIG_IGN);
    }
#endif
    return {};
}

// Only signals still pointing at on_end_signal are reset, so a handler set elsewhere stays as it
// is.
void release_end_signals() {
    for (const int number : end_signals) {
#ifndef _WIN32
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == on_end_signal) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            sigaction(number, &action, nullptr);
        }
#else
        if (std::signal(number, SIG_DFL) == SIG_IGN) std::signal(number, SIG_IGN);
#endif
    }
}

// The signal fences keep the compiler from moving the counter change past the code being held, as
// seen by a handler on the same thread.
Held::Held() {
    holding = holding + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

Held::~Held() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    holding = holding - 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // An inner Held only decrements; the outermost one ends the tool through end_now, which does
    // not return.
    if (holding == 0 && held_number) end_now(held_number);
}

namespace {
// The push_back runs under a Held, so the handler never walks a vector while it is being
// reallocated; each call makes a new entry, even for a name already registered.
Entry add(const std::string& name, Kind kind) {
    const Held held;
    registered.push_back({name, kind, 1});
    return registered.size() - 1;
}
}  // namespace

Entry add_file(const std::string& name) { return add(name, Kind::file); }
Entry add_folder(const std::string& name) { return add(name, Kind::folder); }
Entry add_tree(const std::string& name) { return add(name, Kind::tree); }

void forget(Entry entry) {
    // An out-of-range entry is ignored.
    if (entry < registered.size()) registered[entry].live = 0;
}

// Trees go through remove_all and folders only when empty, with errors ignored; clear then drops
// every entry, so later additions start again at index 0.
void remove_registered() {
    const Held held;
    // At the end removing is all there is left to try.
    for (auto& entry : registered) {
        if (entry.live && entry.kind == Kind::file) (void)std::remove(entry.name.c_str());
    }
    for (auto entry = registered.rbegin(); entry != registered.rend(); ++entry) {
        if (!entry->live || entry->kind == Kind::file) continue;
        std::error_code ignored;
        if (entry->kind == Kind::tree)
            std::filesystem::remove_all(entry->name, ignored);
        else
            std::filesystem::remove(entry->name, ignored);
    }
    registered.clear();
}

// The first free slot is reused before the vector grows.
void add_group(int group) {
    const Held held;
    for (auto& slot : groups) {
        if (slot.id == 0) {
            slot.id = group;
            return;
        }
    }
    groups.push_back({group});
}

void forget_group(int group) {
    for (auto& slot : groups) {
        if (slot.id == group) slot.id = 0;
    }
}

// The negative pid addresses the whole group. The grace loop is 50 steps of 10 ms, 0.5 s. On
// Windows this does nothing.
void stop_groups() {
#ifndef _WIN32
    bool any = false;
    for (auto& slot : groups) {
        const pid_t group = slot.id;
        if (group > 0) {
            kill(-group, SIGTERM);
            any = true;
        }
    }
    if (!any) return;
    // The grace: until every group is empty, at most 0.5 s.
    for (int step = 0; step < 50; ++step) {
        bool left = false;
        for (auto& slot : groups) {
            const pid_t group = slot.id;
            if (group <= 0) continue;
            // An ended leader is reaped before the group is probed with signal 0.
            waitpid(group, nullptr, WNOHANG);
            if (kill(-group, 0) == 0) {
                left = true;
            } else {
                waitpid(group, nullptr, WNOHANG);
                slot.id = 0;
            }
        }
        if (!left) return;
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    for (auto& slot : groups) {
        const pid_t group = slot.id;
        if (group <= 0) continue;
        kill(-group, SIGKILL);
        // A blocking wait is made here, since SIGKILL cannot be caught.
        waitpid(group, nullptr, 0);
        slot.id = 0;
    }
#endif
}

int noticed_signal() { return noticed; }
int held_signal() { return held_number; }
int wake_fd() { return wake[0]; }

// The groups are stopped under a Held so the at_once handler does not start a second stop
// meanwhile; a signal held there ends the tool in the Held's destructor, through the same removal.
void end_by_signal(int number) {
    {
        const Held held;
        stop_groups();
    }
    remove_registered();
    end_now(number);
}

}  // namespace toolkit::cleanup
