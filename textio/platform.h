// The operating system under the record layer.
//
// Every system call of textio goes through these functions: files, the
// scratch file, the console handles, interrupts, standard error and the end
// of the process. Another platform needs only another implementation of this
// header. Functions marked signal-safe may be called from the interrupt
// handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace textio::platform {

// An open file or console stream: a descriptor or a handle, whichever the
// system has.
using Handle = std::intptr_t;
inline constexpr Handle no_handle = -1;

// Why the system refused to open a file, in the record layer's terms.
enum class Fault {
    none,
    not_found,       // the file or a folder on its path does not exist
    too_many_files,  // no more handles for this process or the system
    access_denied,   // refused, also for a folder given as a file name
    no_device,       // no such device
    bad_name,        // invalid name or name too long
    other,
};

enum class OpenMode {
    open_or_create,  // read and write; created empty when missing
    read_existing,   // read only; a missing file is not created
    write_existing,  // write only; a missing file is not created
};

// What one file is, whatever its names: the device or volume and the
// file's number on it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool known = false;

    bool same_as(const FileIdentity& other) const {
        return known && other.known && volume == other.volume && index == other.index;
    }
};

struct OpenedFile {
    Handle handle = no_handle;
    Fault fault = Fault::none;
    bool read_only = false;  // opened for reading only
    bool regular = false;    // a plain file, which can be cut off and sought
    FileIdentity identity;
    std::uint64_t size = 0;  // a plain file's length when opened, else 0

    static OpenedFile failure(Fault fault) {
        OpenedFile file;
        file.fault = fault;
        return file;
    }
};

// The full path of `name` against the current folder: an absolute name
// stays as it is, "." components and doubled slashes go.
std::string full_path(std::string_view name);

OpenedFile open_file(const std::string& path, OpenMode mode);

// True when `path` names a pipe with a name (a FIFO), which has no place to
// keep what is written to it.
bool is_named_pipe(const std::string& path);

// The system's temporary folder, with a separator at its end.
std::string temporary_folder();

// Creates a new file in the temporary folder that lives as long as its
// handle and no longer, however the process ends. `path` comes as the name
// it should start with (the folder and a prefix) and gets a unique part
// appended when the file is made; it is left as it came when that fails.
OpenedFile create_scratch(std::string& path);

// Reads at most `size` bytes: the count, 0 at end of file, -1 on failure.
std::ptrdiff_t read_file(Handle handle, char* buffer, std::size_t size);
// Writes all bytes (signal-safe); false when the system refuses.
bool write_file(Handle handle, const char* bytes, std::size_t size);
bool seek_start(Handle handle);
// Moves the position `count` bytes back (unread bytes of a read-ahead).
bool seek_back(Handle handle, std::size_t count);
// Cuts the file off at the current position.
bool truncate_here(Handle handle);
// Closes a handle from open_file or create_scratch (signal-safe).
bool close_file(Handle handle);

Handle console_input();
Handle console_output();

// What a name stands for as a file, so that two names can be compared and
// many names sorted into groups without asking the system about each pair.
// An existing file is its identity (a symbolic link is the file it names).
// A name not there yet is the path a file made under it would get: the
// canonical path of its deepest existing folder plus the rest of the name,
// normalised lexically, so `new/../a.txt` is `a.txt` while the folder `new`
// does not exist, and is that file's identity when `a.txt` exists. A name
// that cannot be worked out (a folder on the way that may not be searched, a
// loop of links) has a fault and is the same as nothing.
struct FileKey {
    FileIdentity identity;  // known when the name is an existing file
    std::string new_path;   // else where the file would be made
    Fault fault = Fault::none;

    bool known() const { return fault == Fault::none; }
    // Equal texts for one file, different ones otherwise; empty when unknown.
    std::string text() const;
    bool same_as(const FileKey& other) const {
        return known() && other.known() && text() == other.text();
    }
};
FileKey file_key(const std::string& name);
// The keys of many names at once, each as file_key gives it; a folder on
// the way of several is asked about once (the files are taken not to change
// meanwhile).
std::vector<FileKey> file_keys(const std::vector<std::string>& names);

// The identity of the existing file `name` names; unknown when there is none.
FileIdentity existing_identity(const std::string& name);

// The two ways to ask whether two names are one file: the programs' dialog
// asks only of files that exist; a tool about to write asks also of names
// that do not exist yet.
enum class SameFileRule { existing_files, existing_or_new };

bool same_file(const std::string& name_a, const std::string& name_b,
               SameFileRule rule = SameFileRule::existing_files);

// The longest name of one folder entry that the file system holding
// `folder` takes; when `folder` does not exist yet, that of the deepest
// folder above it that does.
std::size_t longest_entry_name(const std::string& folder);

enum class Interrupt { control_c, control_break, window_close };
using InterruptHandler = void (*)(Interrupt);

// Calls `handler` on the interrupt keys (control-C, control-Break, the
// console going away) and makes a write to a closed pipe or past the file size limit fail with an
// error instead of ending the process. False when the system refuses to
// deliver the interrupt keys.
bool start_process(InterruptHandler handler);

// Delivers `interrupt` the way the system delivers the key, so that tests
// reach the handler without a console.
void raise_interrupt(Interrupt interrupt);

// Writes to standard error (signal-safe); a failure is ignored, there is
// nowhere left to report it.
void write_error(std::string_view text);

// Closes every handle that open_file or create_scratch returned and
// close_file has not yet closed (signal-safe).
void close_all_files();

// Memory for arrays of megabytes: `size` zeroed bytes, in pages as large as
// the system gives, since touching fresh memory one small page at a time
// costs more than the work done on it. nullptr when there is no memory (or
// address space) left. Given back with free_large.
void* allocate_large(std::size_t size);
void free_large(void* memory, std::size_t size);

// Ends the process with `status` at once (signal-safe).
[[noreturn]] void exit_process(int status);
// Ends the process with the status of severe diagnostic `number` in the
// system's form of it (signal-safe).
[[noreturn]] void exit_with_diagnostic(int number);
// Ends the process the way the system ends a console program on control-C,
// so that whoever started it does not take the run for a success
// (signal-safe).
[[noreturn]] void exit_by_control_c();

}  // namespace textio::platform
