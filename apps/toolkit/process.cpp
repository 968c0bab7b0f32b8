/*
 * Starts programs with posix_spawnp, each in a process group of its own, and waits for them. The
 * child's standard streams come from given descriptors or named files, its signal mask is emptied,
 * and the signals the tool catches or ignores are reset to their defaults. The new pid is
 * registered with cleanup as a group while the end signals are blocked. wait_program returns
 * nothing once cleanup has noticed a signal; otherwise it reaps the leader after killing what is
 * left of its group.
 */
#include "apps/toolkit/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/toolkit/cleanup.h"

extern char** environ;

namespace toolkit {
namespace {

// The signals blocked around the start: the tool's own end signals.
class StartSignalsBlocked {
public:
    // The destructor restores the exact previous mask, so a signal that arrives during the spawn
    // is delivered only after add_group has run.
    StartSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, number);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~StartSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StartSignalsBlocked(const StartSignalsBlocked&) = delete;
    StartSignalsBlocked& operator=(const StartSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

Started start_program(const Launch& launch) {
    Started started;
    if (launch.words.empty()) {
        started.outcome = "no program to start";
        return started;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A descriptor >= 0 is duplicated; otherwise the named file is opened. Output is created 0600
    // and truncated, and errors are appended only with append_errors.
    if (launch.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, launch.input_file.c_str(),
                                         O_RDONLY, 0);
    if (launch.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, launch.output_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (launch.errors >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.errors, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(
            &actions, STDERR_FILENO, launch.errors_file.c_str(),
            O_WRONLY | O_CREAT | (launch.append_errors ? O_APPEND : O_TRUNC), 0600);
    if (!launch.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child does not inherit the mask blocked around the spawn.
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // What the tool catches or ignores is the program's default again.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child the leader of a new group whose id is its pid, which add_group,
    // stop_groups and reap_program rely on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The words are copied because argv needs non-const char pointers that outlive the call.
    std::vector<std::string> words = launch.words;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    std::vector<char*> envp;
    // Without an environment the child gets the tool's environ.
    if (launch.environment) {
        environment = *launch.environment;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    int spawned = 0;
    {
        const StartSignalsBlocked blocked;
        pid_t pid = -1;
        spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(),
                               launch.environment ? envp.data() : environ);
        if (spawned == 0) {
            started.pid = pid;
            cleanup::add_group(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // error holds posix_spawnp's return value, 0 on success.
    started.error = spawned;
    if (spawned != 0)
        started.outcome = "cannot start " + launch.words.front() + ": " + std::strerror(spawned);
    return started;
}

// Returns the raw wait status for ended_how; waitpid is retried on EINTR.
int reap_program(pid_t pid) {
    // Seen ended but not reaped yet, its number is still its group's and
    // nobody else's.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    cleanup::forget_group(pid);
    return status;
}

// waitid with WNOWAIT sees the exit without reaping, so the pid stays the group's id until
// reap_program. When a signal is noticed, the child is left unreaped and its group registered for
// end_by_signal to stop.
std::optional<int> wait_program(pid_t pid) {
#ifdef SYS_pidfd_open
    // If pidfd_open is not defined or fails, process_fd is -1: poll ignores it and wakes every 10
    // ms instead of at most every second.
    const int process_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    const int process_fd = -1;
#endif
    for (;;) {
        if (cleanup::noticed_signal()) {
            if (process_fd >= 0) close(process_fd);
            return std::nullopt;
        }
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            break;
        pollfd watched[2] = {{process_fd, POLLIN, 0}, {cleanup::wake_fd(), POLLIN, 0}};
        poll(watched, 2, process_fd >= 0 ? 1000 : 10);
    }
    if (process_fd >= 0) close(process_fd);
    return reap_program(pid);
}

// Gives "signal N" for a program killed by a signal, otherwise "status N".
std::string ended_how(int wait_status) {
    if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
    return "status " + std::to_string(WEXITSTATUS(wait_status));
}

}  // namespace toolkit
