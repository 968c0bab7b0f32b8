// Starting a program of ours with pipes for its three standard streams and
// limits of its own, feeding it and collecting what it writes.
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace testsupport {
namespace {

// The parent's ends of the three pipes; -1 marks an end that is closed or was never opened.
struct Pipes {
    int to_child = -1, out = -1, err = -1;  // the parent's ends
};

// An empty text sets no limit. Otherwise the decimal byte count becomes both the soft and the hard
// limit of the calling process, which here is always the child after the fork.
void set_limit(int resource, const std::string& bytes) {
    if (bytes.empty()) return;
    const rlim_t limit = std::strtoull(bytes.c_str(), nullptr, 10);
    const rlimit rl{limit, limit};
    setrlimit(resource, &rl);
}

// Forks and execs `program` with its console on three pipes.
pid_t start_child(const std::string& program, const ProcessOptions& options, Pipes& pipes) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // A failure to make any pipe aborts the whole test program.
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
    // Made before the fork: the child only calls what is safe there.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    // argv[0] is the program path itself, and execv needs the array ended by a null pointer.
    for (const auto& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        // The pipe ends become standard input, output and error, and then all six originals are
        // closed. A copy of the input pipe's write end left in the child would keep its standard
        // input from ever reaching end of file.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // Whatever the test runner does with the interrupt keys, the child
        // starts with their default actions, as from a shell.
        for (int key : {SIGINT, SIGQUIT, SIGHUP}) signal(key, SIG_DFL);
        // The signal mask survives fork and exec, so it is emptied to unblock every signal the
        // runner may block.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Exit status 127 marks a failed setup step or exec, as a shell reports one.
        if (!options.working_folder.empty() && chdir(options.working_folder.c_str()) != 0)
            _exit(127);
        // Variables are set only in the child, overwriting any of the same name, and execv passes
        // the changed environment on.
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (!options.file_size_limit_bytes.empty()) {
            set_limit(RLIMIT_FSIZE, options.file_size_limit_bytes);
            // With SIGXFSZ ignored, a write past the file size limit fails with an error instead
            // of the signal ending the program.
            signal(SIGXFSZ, SIG_IGN);
        }
        set_limit(RLIMIT_AS, options.address_space_limit_bytes);
        // Groups go first, then the group id, then the user id, since once the user is no longer
        // root the other two calls would be refused. A non-root runner keeps its own user.
        if (options.unprivileged && geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(127);
        }
        // execv returns only on failure; _exit leaves without running exit handlers or flushing
        // stdio buffers copied from the parent.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops the child's ends so that its reads see end of file once the child closes
    // its output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // This holds for the whole test program: writing to a child that has closed its input then
    // fails with an error instead of killing the runner.
    signal(SIGPIPE, SIG_IGN);
    pipes = {in_pipe[1], out_pipe[0], err_pipe[0]};
    return pid;
}

// Feeds `input` to the child and collects its output until both output
// pipes end; closes the parent's ends.
void exchange(Pipes& pipes, const std::string& input, ProcessResult& result) {
    std::size_t written = 0;
    int to_child = pipes.to_child;
    // An empty input closes the child's standard input at once, so the child sees end of file.
    if (input.empty() && to_child >= 0) {
        close(to_child);
        to_child = -1;
    }
    bool out_open = pipes.out >= 0, err_open = pipes.err >= 0;
    // Feeding input and reading both outputs in one poll loop keeps either side from blocking on a
    // full pipe. The loop has no timeout, so a child that keeps its output open blocks here.
    while (out_open || err_open) {
        pollfd fds[3];
        int count = 0;
        if (out_open) fds[count++] = {pipes.out, POLLIN, 0};
        if (err_open) fds[count++] = {pipes.err, POLLIN, 0};
        if (to_child >= 0) fds[count++] = {to_child, POLLOUT, 0};
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == to_child) {
                // A short write advances written; a write error or the last byte closes the
                // child's input.
                const ssize_t n = write(to_child, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if (n < 0 || written == input.size()) {
                    close(to_child);
                    to_child = -1;
                }
                continue;
            }
            char buffer[65536];
            // A read of zero, at end of file, or an error stops watching that pipe; a hang-up
            // still shows as an event and so reaches this read.
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == pipes.out ? result.out : result.err;
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else {
                (fds[i].fd == pipes.out ? out_open : err_open) = false;
            }
        }
    }
    // Input not yet written when both outputs have ended is dropped by closing its end, and pipes
    // returns to its -1 defaults.
    if (to_child >= 0) close(to_child);
    if (pipes.out >= 0) close(pipes.out);
    if (pipes.err >= 0) close(pipes.err);
    pipes = {};
}

// At most one of the two is set: the exit status for a normal exit, the signal number for a kill.
void record_end(int status, ProcessResult& result) {
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::string& input,
                          const ProcessOptions& options) {
    Pipes pipes;
    const pid_t pid = start_child(program, options, pipes);
    ProcessResult result;
    exchange(pipes, input, result);
    int status = 0;
    // The wait comes only after the output has ended, since a child blocked on a full pipe would
    // never exit.
    waitpid(pid, &status, 0);
    record_end(status, result);
    return result;
}

// The child's input stays open, so the test can feed it in steps until finish closes it.
RunningProcess::RunningProcess(const std::string& program, const ProcessOptions& options) {
    Pipes pipes;
    pid_ = start_child(program, options, pipes);
    to_child_ = pipes.to_child;
    out_ = pipes.out;
    err_ = pipes.err;
}

RunningProcess::~RunningProcess() {
    // A child still running is killed, reaped and its pipes closed.
    if (!ended_) {
        kill(pid_, SIGKILL);
        finish();
    }
}

void RunningProcess::send_input(const std::string& text) {
    std::size_t written = 0;
    // Blocking writes of the whole text, retried after a signal. After finish, or after a write
    // error such as a closed child input, the rest is dropped silently.
    while (to_child_ >= 0 && written < text.size()) {
        const ssize_t n = write(to_child_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

bool RunningProcess::wait_for_output(const std::string& text) {
    char buffer[4096];
    for (;;) {
        // The search starts at seen_, the end of the last match, so each call needs a new
        // occurrence: with output "ready\nready\n" the first call ends at 6 and the second finds
        // the next one. Reads block for more output and give false at its end or on an error;
        // standard error is not read here.
        const std::size_t at = result_.out.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        if (out_ < 0) return false;
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        result_.out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> RunningProcess::open_files() const {
    std::vector<std::string> targets;
    // Lists the targets of the child's descriptors under Linux's /proc, and is empty if that
    // folder cannot be opened. readlink does not end the target with a NUL, so its length is used.
    const std::string folder = "/proc/" + std::to_string(pid_) + "/fd";
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return targets;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        char target[PATH_MAX];
        const ssize_t n = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
        if (n > 0) targets.emplace_back(target, static_cast<std::size_t>(n));
    }
    closedir(listing);
    return targets;
}

bool RunningProcess::pause() {
    if (ended_) return false;
    // If the wait shows that the child ended instead of stopping, it is already reaped: its status
    // is kept and ended_ set, so that finish does not wait for it again.
    kill(pid_, SIGSTOP);
    int status = 0;
    while (waitpid(pid_, &status, WUNTRACED) < 0) {
        if (errno != EINTR) return false;
    }
    if (WIFSTOPPED(status)) return true;
    ended_ = true;
    wait_status_ = status;
    return false;
}

void RunningProcess::resume() {
    // Signals go only to a child not yet reaped, whose id cannot have passed to another process.
    if (!ended_) kill(pid_, SIGCONT);
}

void RunningProcess::send_signal(int number) {
    if (!ended_) kill(pid_, number);
}

ProcessResult RunningProcess::finish() {
    // Closes the child's input and drains what remains of both outputs onto what wait_for_output
    // gathered. It then reaps the child unless pause already did. A second call finds every
    // descriptor at -1 and returns the same result.
    Pipes pipes{to_child_, out_, err_};
    exchange(pipes, "", result_);
    to_child_ = out_ = err_ = -1;
    if (!ended_) {
        while (waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }
    record_end(wait_status_, result_);
    return result_;
}

std::string copy_for_others(const std::string& program, const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(folder) / "bin";
    const fs::path copy = bin / fs::path(program).filename();
    // The program is copied only once; an existing copy is returned as it is. Mode 0755 on bin and
    // the copy lets users other than the owner enter the folder and run the program.
    if (!fs::exists(copy)) {
        fs::create_directories(bin);
        fs::copy_file(program, copy);
        fs::permissions(bin, fs::perms(0755));
        fs::permissions(copy, fs::perms(0755));
    }
    return copy.string();
}

}  // namespace testsupport
