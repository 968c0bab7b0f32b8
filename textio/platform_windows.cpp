// The record layer on Windows: Win32 calls only, names wide in the API,
// bytes as they are (never the C runtime's text mode).
//
// Names are single-byte text as the user typed them: a name whose bytes are
// valid UTF-8 is read as UTF-8, any other in the system's ANSI code page
// (under code page 1252 the Latin-1 byte E9 is an e with acute accent). A
// full path is given back in the code its name came in, so that messages
// show it as typed and it opens the same file; where the ANSI code page
// cannot hold the whole path it comes back in UTF-8.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "textio/open_handles.h"
#include "textio/platform.h"

namespace textio::platform {
namespace {

// The status Windows gives a console program that control-C ended.
constexpr UINT control_c_exit = 0xC000013A;
// A severe diagnostic's status: the two top bits set, the number below.
constexpr UINT severe_status = 0xC0000000;

OpenHandles open_handles;

std::atomic<InterruptHandler> interrupt_handler{nullptr};
static_assert(std::atomic<InterruptHandler>::is_always_lock_free);

// The thread that runs the program; the console handler runs on another.
HANDLE main_thread = nullptr;
std::atomic<DWORD> main_thread_id{0};

HANDLE native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle ours(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

bool decode(UINT code_page, std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    const int count =
        ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (count <= 0) return false;
    wide.resize(static_cast<std::size_t>(count));
    return ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                                 count) == count;
}

// A name to UTF-16 by the rule above; `code_page` tells which code read it.
// False for bytes that neither code reads.
bool to_wide(std::string_view text, std::wstring& wide, UINT* code_page = nullptr) {
    for (const UINT code : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
        if (decode(code, text, wide)) {
            if (code_page != nullptr) *code_page = code;
            return true;
        }
    }
    return false;
}

std::string to_utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int size = static_cast<int>(length);
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return {};
    std::string narrow(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, size, narrow.data(), count, nullptr, nullptr);
    return narrow;
}

// In the ANSI code page when it holds every character and reads back by the
// rule above as the same text; else in UTF-8.
std::string to_ansi_or_utf8(const std::wstring& text) {
    const int size = static_cast<int>(text.size());
    BOOL lost = FALSE;
    const int count =
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, &lost);
    if (count > 0 && !lost) {
        std::string narrow(static_cast<std::size_t>(count), '\0');
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), count, nullptr, &lost);
        std::wstring again;
        if (!lost && to_wide(narrow, again) && again == text) return narrow;
    }
    return to_utf8(text.data(), text.size());
}

Fault fault_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return Fault::not_found;
        case ERROR_TOO_MANY_OPEN_FILES: return Fault::too_many_files;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return Fault::access_denied;
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST: return Fault::no_device;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY: return Fault::bad_name;
        default: return Fault::other;
    }
}

FileIdentity identity_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return {};
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

OpenedFile opened(HANDLE handle, bool read_only) {
    open_handles.remember(ours(handle));
    OpenedFile file;
    file.handle = ours(handle);
    file.read_only = read_only;
    file.regular = ::GetFileType(handle) == FILE_TYPE_DISK;
    file.identity = identity_of(handle);
    LARGE_INTEGER size{};
    if (file.regular && ::GetFileSizeEx(handle, &size) && size.QuadPart > 0)
        file.size = static_cast<std::uint64_t>(size.QuadPart);
    return file;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_wide(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
    return ::CreateFileW(path.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
}

// The program's thread stands still while the handler ends the run, so
// that it cannot end it a second time with a failure of its own; the
// handler takes no lock the stopped thread could hold.
BOOL WINAPI on_console_event(DWORD event) {
    const Interrupt interrupt = event == CTRL_C_EVENT       ? Interrupt::control_c
                                : event == CTRL_BREAK_EVENT ? Interrupt::control_break
                                                            : Interrupt::window_close;
    const InterruptHandler handler = interrupt_handler.load();
    if (handler == nullptr) return FALSE;
    const bool other_thread =
        main_thread != nullptr && ::GetCurrentThreadId() != main_thread_id.load();
    if (other_thread) ::SuspendThread(main_thread);
    handler(interrupt);
    // The run was ending already, with its own status: let it.
    if (other_thread) ::ResumeThread(main_thread);
    return TRUE;
}

DWORD WINAPI console_event_thread(LPVOID event) {
    on_console_event(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(event)));
    return 0;
}

[[noreturn]] void end_process(UINT status) {
    // On the program's own thread the ordinary end; on the handler's thread
    // the program's thread is stopped in the middle of something, and the
    // ordinary end could wait for a lock it holds.
    if (::GetCurrentThreadId() != main_thread_id.load() && main_thread_id.load() != 0) {
        ::TerminateProcess(::GetCurrentProcess(), status);
    }
    ::ExitProcess(status);
}

}  // namespace

std::string full_path(std::string_view name) {
    std::wstring wide_name;
    UINT code_page = CP_UTF8;
    if (!to_wide(name, wide_name, &code_page)) return std::string(name);
    if (wide_name.empty()) wide_name = L".";
    DWORD size = MAX_PATH;
    std::wstring path;
    for (;;) {
        path.resize(size);
        const DWORD length = ::GetFullPathNameW(wide_name.c_str(), size, path.data(), nullptr);
        if (length == 0) return std::string(name);
        if (length < size) {
            path.resize(length);
            break;
        }
        size = length;
    }
    // "." names the current folder itself, without a separator behind it.
    if (name.empty() && path.size() > 3 && path.back() == L'\\') path.pop_back();
    return code_page == CP_UTF8 ? to_utf8(path.data(), path.size()) : to_ansi_or_utf8(path);
}

OpenedFile open_file(const std::string& path, OpenMode mode) {
    std::wstring wide_path;
    if (!to_wide(path, wide_path)) return OpenedFile::failure(Fault::bad_name);
    const DWORD access = mode == OpenMode::read_existing    ? GENERIC_READ
                         : mode == OpenMode::write_existing ? GENERIC_WRITE
                                                            : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = mode == OpenMode::open_or_create ? OPEN_ALWAYS : OPEN_EXISTING;
    const HANDLE handle = open_wide(wide_path, access, disposition, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return OpenedFile::failure(fault_of(::GetLastError()));
    return opened(handle, mode == OpenMode::read_existing);
}

// Pipes here are opened by their \\.\pipe\ names and are never kept as files.
bool is_named_pipe(const std::string&) { return false; }

std::string temporary_folder() {
    wchar_t folder[MAX_PATH + 2];
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, folder);
    if (length == 0 || length > MAX_PATH + 1) return ".\\";
    std::string path = to_utf8(folder, length);
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

OpenedFile create_scratch(std::string& path) {
    // Hidden, never shared, and removed by the system when its handle
    // closes, whether the process ends normally, by an interrupt or killed.
    constexpr DWORD flags =
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE;
    static std::atomic<unsigned> counter{0};
    const std::string stem = path;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0;
         attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
         ++attempt) {
        // The process number first, then a part of its own: unique among
        // the files of running processes; a stale file of the same name is
        // passed over.
        const std::uint64_t unique =
            (std::uint64_t{::GetCurrentProcessId()} << 32) |
            ((static_cast<std::uint32_t>(::GetTickCount64()) << 12) ^ counter.fetch_add(1));
        char digits[17];
        for (int i = 15; i >= 0; --i) digits[15 - i] = "0123456789abcdef"[(unique >> (4 * i)) & 15];
        digits[16] = '\0';
        path = stem + digits;
        std::wstring wide_path;
        if (!to_wide(path, wide_path)) {
            error = ERROR_INVALID_NAME;
            break;
        }
        const HANDLE handle = ::CreateFileW(wide_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            nullptr, CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return opened(handle, false);
        error = ::GetLastError();
    }
    path = stem;
    return OpenedFile::failure(fault_of(error));
}

std::ptrdiff_t read_file(Handle handle, char* buffer, std::size_t size) {
    const DWORD wanted = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    for (;;) {
        DWORD count = 0;
        ::SetLastError(ERROR_SUCCESS);
        const BOOL ok = ::ReadFile(native(handle), buffer, wanted, &count, nullptr);
        const DWORD error = ::GetLastError();
        // A console read that control-C cut short: the handler ends the run.
        if (error == ERROR_OPERATION_ABORTED && count == 0) continue;
        if (ok) return static_cast<std::ptrdiff_t>(count);
        // The writing end of a pipe closed: the end of the input.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        return -1;
    }
}

bool write_file(Handle handle, const char* bytes, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
        DWORD count = 0;
        if (!::WriteFile(native(handle), bytes, chunk, &count, nullptr) || count == 0) return false;
        bytes += count;
        size -= count;
    }
    return true;
}

bool seek_start(Handle handle) {
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(native(handle), zero, nullptr, FILE_BEGIN) != 0;
}

bool seek_back(Handle handle, std::size_t count) {
    LARGE_INTEGER distance{};
    distance.QuadPart = -static_cast<LONGLONG>(count);
    return ::SetFilePointerEx(native(handle), distance, nullptr, FILE_CURRENT) != 0;
}

bool truncate_here(Handle handle) { return ::SetEndOfFile(native(handle)) != 0; }

bool close_file(Handle handle) {
    open_handles.forget(handle);
    return ::CloseHandle(native(handle)) != 0;
}

Handle console_input() { return ours(::GetStdHandle(STD_INPUT_HANDLE)); }
Handle console_output() { return ours(::GetStdHandle(STD_OUTPUT_HANDLE)); }

namespace {

FileIdentity wide_identity(const std::wstring& path) {
    // Opened for nothing but its identity; a folder opens too.
    const HANDLE handle = open_wide(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileIdentity identity = identity_of(handle);
    ::CloseHandle(handle);
    return identity;
}

// The path of an existing folder with its links and short names resolved.
bool final_path(const std::wstring& folder, std::wstring& path) {
    const HANDLE handle = open_wide(folder, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return false;
    path.resize(MAX_PATH);
    DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length =
            ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= path.size()) return false;
    path.resize(length);
    return true;
}

}  // namespace

FileIdentity existing_identity(const std::string& name) {
    std::wstring wide_name;
    if (name.empty() || !to_wide(name, wide_name)) return {};
    return wide_identity(wide_name);
}

// NTFS, FAT with long names and ReFS all take 255 characters.
std::size_t longest_entry_name(const std::string&) { return 255; }

FileKey file_key(const std::string& name) {
    std::wstring wide_name;
    if (name.empty() || name.find('\0') != std::string::npos || !to_wide(name, wide_name))
        return {{}, {}, Fault::bad_name};
    FileKey key;
    key.identity = wide_identity(wide_name);
    if (key.identity.known) return key;
    // The full path is already normalised lexically, ".." included.
    std::wstring full;
    if (!to_wide(full_path(name), full)) return {{}, {}, Fault::bad_name};
    std::size_t split = full.size();
    std::wstring folder;
    for (;;) {
        split = full.find_last_of(L"\\/", split == 0 ? 0 : split - 1);
        if (split == std::wstring::npos || split < 2) return {{}, {}, Fault::not_found};
        if (final_path(full.substr(0, split + 1), folder)) break;
    }
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += full.substr(split + 1);
    // Names differ only in letter case on this system's file systems.
    if (!path.empty()) ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    key.new_path = to_utf8(path.data(), path.size());
    return key;
}

std::vector<FileKey> file_keys(const std::vector<std::string>& names) {
    std::vector<FileKey> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) keys.push_back(file_key(name));
    return keys;
}

bool start_process(InterruptHandler handler) {
    // A missing disk is a failed open, not a message box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);

    if (main_thread == nullptr) {
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                          &main_thread, THREAD_SUSPEND_RESUME, FALSE, 0);
    }
    main_thread_id.store(::GetCurrentThreadId());
    interrupt_handler.store(handler);
    // A pipe whose reader went away is a failed write here already.
    return ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

void raise_interrupt(Interrupt interrupt) {
    // The system calls the handler on a thread of its own; so does this.
    const DWORD event = interrupt == Interrupt::control_c       ? CTRL_C_EVENT
                        : interrupt == Interrupt::control_break ? CTRL_BREAK_EVENT
                                                                : CTRL_CLOSE_EVENT;
    const HANDLE thread =
        ::CreateThread(nullptr, 0, console_event_thread,
                       reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(event)), 0, nullptr);
    if (thread == nullptr) return;
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
}

void write_error(std::string_view text) {
    write_file(ours(::GetStdHandle(STD_ERROR_HANDLE)), text.data(), text.size());
}

void close_all_files() {
    open_handles.close_all([](Handle handle) { ::CloseHandle(native(handle)); });
}

void* allocate_large(std::size_t size) {
    // Large pages need a privilege that a console program does not have:
    // committed pages, which the system hands out zeroed.
    if (size == 0) return nullptr;
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_large(void* memory, std::size_t) {
    if (memory != nullptr) ::VirtualFree(memory, 0, MEM_RELEASE);
}

void exit_process(int status) { end_process(static_cast<UINT>(status)); }

void exit_with_diagnostic(int number) { end_process(severe_status + static_cast<UINT>(number)); }

void exit_by_control_c() { end_process(control_c_exit); }

}  // namespace textio::platform
