#include "apps/mkseries/staging.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

namespace mkseries {
namespace {

namespace fs = std::filesystem;

// The staging files' names, read by the signal handler. They change only
// while `changing` is set; a signal that comes then is held until the change
// is done, so the handler never sees a half-changed list.
std::vector<std::string> staged_names;
volatile std::sig_atomic_t changing = 0;
volatile std::sig_atomic_t held_signal = 0;

constexpr int ending_signals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

[[noreturn]] void remove_staged_and_end(int signal_number) {
    // remove() is unlink() here, safe in a handler; the names are not
    // being changed.
    for (const auto& name : staged_names) std::remove(name.c_str());
    std::signal(signal_number, SIG_DFL);
#ifdef SIG_UNBLOCK
    // Inside its handler the signal is blocked: let it through, so that the
    // run ends by the signal, as the caller expects of SIGINT or SIGTERM.
    sigset_t signal_set;
    sigemptyset(&signal_set);
    sigaddset(&signal_set, signal_number);
    sigprocmask(SIG_UNBLOCK, &signal_set, nullptr);
#endif
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

extern "C" void on_ending_signal(int signal_number) {
    if (changing) {
        held_signal = signal_number;
        return;
    }
    remove_staged_and_end(signal_number);
}

// While one lives, the names may change: a signal is held until it ends.
class HeldSignals {
public:
    HeldSignals() {
        changing = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~HeldSignals() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        changing = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (held_signal) remove_staged_and_end(held_signal);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

std::string failure(const std::string& what, const fs::path& target, int error) {
    return what + " " + target.string() + ": " + std::generic_category().message(error);
}

std::string staging_name(const fs::path& target) {
    static std::mt19937_64 random{std::random_device{}()};
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08llx", static_cast<unsigned long long>(random()));
    return target.string() + ".mkseries-" + suffix;
}

// Creates a file that did not exist ("x"), so an existing one is never taken.
std::FILE* create_new(const std::string& name) { return std::fopen(name.c_str(), "wbx"); }

}  // namespace

Staging::Staging() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // A signal ignored by whoever started the run (nohup) stays ignored.
    for (const int signal_number : ending_signals)
        if (std::signal(signal_number, on_ending_signal) == SIG_IGN)
            std::signal(signal_number, SIG_IGN);
}

Staging::~Staging() {
    {
        const HeldSignals held;
        for (const auto& name : staged_names) std::remove(name.c_str());
        staged_names.clear();
    }
    for (const int signal_number : ending_signals)
        if (std::signal(signal_number, SIG_DFL) == SIG_IGN) std::signal(signal_number, SIG_IGN);
}

std::string Staging::stage(const fs::path& target, const std::string& bytes) {
    std::FILE* file = nullptr;
    std::string name;
    int error = 0;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        name = staging_name(target);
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
// ends the run when every file is in place.
std::string Staging::commit() {
    const HeldSignals held;
    std::string problem;
    std::size_t renamed = 0;
    for (; renamed < targets_.size() && problem.empty(); ++renamed) {
        std::error_code error;
        fs::rename(staged_names[renamed], targets_[renamed], error);
        if (error) problem = "cannot write " + targets_[renamed].string() + ": " + error.message();
    }
    if (!problem.empty()) --renamed;  // the one that failed is still staged
    staged_names.erase(staged_names.begin(), staged_names.begin() + static_cast<long>(renamed));
    targets_.erase(targets_.begin(), targets_.begin() + static_cast<long>(renamed));
    return problem;
}

}  // namespace mkseries
