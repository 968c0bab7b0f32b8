// The whole run in process: see run_harness.h.

#include "fuzz/run_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "textio/diagnostics.h"

// Present when a sanitizer runtime is linked in: where its reports go.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace fuzz {
namespace {

// Built once per process by workplace() and never changed after. The descriptors are opened
// close-on-exec, and saved_output and saved_error keep the process's original standard output and
// error so they can be put back after each run.
struct Workplace {
    std::string folder;
    int folder_handle = -1;  // the run's current folder; the target's stays as it was
    int null_device = -1;
    int saved_output = -1;
    int saved_error = -1;
};

// A plain global copy of the folder's path, so that remove_workplace, registered with atexit and
// taking no arguments, can find it; it stays empty until workplace() has run, and then removal
// does nothing.
std::string folder_of_workplace;

void remove_workplace() {
    if (folder_of_workplace.empty()) return;
    // Only the two names a run may leave are unlinked; rmdir removes only an empty folder, so any
    // other file left behind keeps the folder on disk.
    for (const char* name : {"in.txt", "out.txt"})
        ::unlink((folder_of_workplace + "/" + name).c_str());
    ::rmdir(folder_of_workplace.c_str());
}

const Workplace& workplace() {
    static const Workplace place = [] {
        Workplace made;
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mirel-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in the buffer itself, which is why pattern's writable data
        // is passed.
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        made.folder = pattern;
        // Scratch files a run makes under TMPDIR land in this folder, where folder_names sees them
        // after the run.
        FUZZ_CHECK(::setenv("TMPDIR", made.folder.c_str(), 1) == 0);
        folder_of_workplace = made.folder;
        std::atexit(remove_workplace);
        made.folder_handle = ::open(made.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        made.null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // F_DUPFD_CLOEXEC with 3 takes the lowest free descriptor at or above 3, so the saved
        // copies never sit on 0, 1 or 2, which each run overwrites with dup2.
        made.saved_output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        made.saved_error = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        FUZZ_CHECK(made.folder_handle >= 0 && made.null_device >= 0 && made.saved_output >= 0 &&
                   made.saved_error >= 0);
        // The weak declaration leaves this address null unless a sanitizer runtime defines it;
        // when present, reports go to the saved error stream, since descriptor 2 points at
        // /dev/null during a run.
        if (__sanitizer_set_report_fd) {
            __sanitizer_set_report_fd(
                reinterpret_cast<void*>(static_cast<std::intptr_t>(made.saved_error)));
        }
        return made;
    }();
    return place;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a write of
// zero or a failure stops the target through FUZZ_CHECK instead of looping forever.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        FUZZ_CHECK(count > 0);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// A missing file reads as an empty string, so a run that wrote no report counts as zero lines.
std::string read_all(const char* name) {
    std::string bytes;
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, count);
    ::close(fd);
    return bytes;
}

// The names in the folder and the open descriptors, to compare before and after.
std::string folder_names(const std::string& folder) {
    // Each name is followed by one blank; the order is whatever readdir gives, which is why both
    // orders of in.txt and out.txt are accepted later.
    std::string names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.append(name).push_back(' ');
        }
        ::closedir(dir);
    }
    return names;
}

// The count includes ".", ".." and the descriptor opendir holds, but these are the same before and
// after a run, so only a change matters.
int open_descriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}

// Only these statuses count as a defined end; any other value fails the check in
// run_whole_program.
bool defined_end(int status) {
    using textio::Diagnostic;
    switch (status) {
        case 0:                          // the report
        case textio::math_error_status:  // the mathematics-library end
        case textio::number_of(Diagnostic::record_too_long):
        case textio::number_of(Diagnostic::end_of_file):  // inside a day, or too few days
        case textio::number_of(Diagnostic::read_failed):
        case textio::number_of(Diagnostic::out_of_memory):  // the series
        case textio::number_of(Diagnostic::syntax_error):
        case textio::number_of(
            Diagnostic::conversion_error):  // no number, or the year out of range
            return true;
        default: return false;
    }
}

}  // namespace

void run_whole_program(const core::ProgramProfile& profile, std::size_t report_lines,
                       const std::uint8_t* data, std::size_t size) {
    const Workplace& place = workplace();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string year = "1991";
    // For "#19a9-\nrest" the kept characters are "199-", which becomes the year, and the file
    // holds "rest"; without a line feed the whole input is the header and the file is empty.
    if (input.starts_with('#')) {
        const std::size_t line_feed = input.find('\n');
        // substr clamps a length past the end, so passing input.size() when there is no line feed
        // takes the rest of the line after '#'.
        const std::string_view line =
            input.substr(1, line_feed == std::string_view::npos ? input.size() : line_feed - 1);
        std::string typed;
        for (char c : line) {
            if ((c >= '0' && c <= '9') || c == '-' || c == '+') typed.push_back(c);
        }
        // Eleven characters are enough for "-2147483648".
        typed.resize(std::min<std::size_t>(typed.size(), 11));
        if (!typed.empty()) year = typed;
        input.remove_prefix(line_feed == std::string_view::npos ? input.size() : line_feed + 1);
    }

    // The target's own working directory, to return to once the run is over.
    const int own_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(own_folder >= 0 && ::fchdir(place.folder_handle) == 0);
    // O_TRUNC drops the previous input, and out.txt is removed so an earlier report cannot be
    // mistaken for this run's.
    const int file = ::open("in.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(file >= 0);
    write_all(file, input);
    ::close(file);
    ::unlink("out.txt");

    int dialog[2];
    FUZZ_CHECK(::pipe(dialog) == 0);
    // The whole dialog is written, and the write end closed, before the run starts, so a program
    // asking for more sees end of file instead of waiting.
    write_all(dialog[1], "in.txt\nout.txt\n" + year + "\n");
    ::close(dialog[1]);
    FUZZ_CHECK(::dup2(dialog[0], STDIN_FILENO) == STDIN_FILENO);
    ::close(dialog[0]);

    // A literal, since in.txt was just written and out.txt removed.
    const std::string names_before = "in.txt ";
    const int descriptors_before = open_descriptors();
    ::dup2(place.null_device, STDOUT_FILENO);
    ::dup2(place.null_device, STDERR_FILENO);
    int status;
    try {
        // A run that ends in a diagnostic leaves by throwing RunEnded with its status, instead of
        // returning one.
        status = core::run_program(profile);
    } catch (const textio::RunEnded& end) {
        status = end.status;
    }
    ::dup2(place.saved_output, STDOUT_FILENO);
    ::dup2(place.saved_error, STDERR_FILENO);

    // Standard error is already back, so the unexpected status is printed before the check ends
    // the process.
    if (!defined_end(status)) std::fprintf(stderr, "run ended with status %d\n", status);
    FUZZ_CHECK(defined_end(status));
    FUZZ_CHECK(open_descriptors() == descriptors_before);
    const std::string names_after = folder_names(place.folder);
    // The report is read before leaving the folder because "out.txt" is a relative name.
    const std::string report = read_all("out.txt");
    FUZZ_CHECK(::fchdir(own_folder) == 0);
    ::close(own_folder);
    // A normal end needs a report of exactly report_lines lines ending in CR LF; any other end may
    // or may not have made out.txt, but nothing else.
    if (status == 0) {
        FUZZ_CHECK(static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n')) ==
                   report_lines);
        FUZZ_CHECK(report.ends_with("\r\n"));
        FUZZ_CHECK(names_after == "in.txt out.txt " || names_after == "out.txt in.txt ");
    } else {
        FUZZ_CHECK(names_after == names_before || names_after == "in.txt out.txt " ||
                   names_after == "out.txt in.txt ");
    }
}

}  // namespace fuzz
