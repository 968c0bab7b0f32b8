// Runs a program as a Windows parent does and checks the whole 32-bit exit
// status it ends with, which a shell outside Windows sees only the low eight
// bits of, and that it leaves no scratch file in the temporary folder.
//
//   status_parent <expected status, hexadecimal> <program> [arguments...]
//
// The child shares this program's standard streams. Exit status 0 when both
// hold; otherwise a line on standard error says what did not, and 1.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <set>
#include <string>

namespace {

// The scratch files of one process start with its number.
std::set<std::wstring> scratch_files(DWORD process) {
    wchar_t folder[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, folder);
    std::set<std::wstring> names;
    if (length == 0 || length > MAX_PATH) return names;
    WIN32_FIND_DATAW found;
    wchar_t pattern[32];
    std::swprintf(pattern, 32, L".textio-%08lx*", static_cast<unsigned long>(process));
    const HANDLE search = FindFirstFileW((std::wstring(folder) + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.insert(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void complain(const std::wstring& text) {
    const std::wstring line = L"status_parent: " + text + L"\n";
    char bytes[1024];
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                         bytes, sizeof bytes, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(size), &written, nullptr);
}

std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        complain(L"usage: status_parent <expected status, hexadecimal> <program> [arguments...]");
        return 2;
    }
    const unsigned long expected = std::wcstoul(argv[1], nullptr, 16);
    std::wstring command_line;
    for (int i = 2; i < argc; ++i) command_line += (i > 2 ? L" " : L"") + quoted(argv[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(argv[2], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child)) {
        complain(L"cannot start " + std::wstring(argv[2]));
        return 1;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);

    int verdict = 0;
    if (status != expected) {
        wchar_t text[96];
        std::swprintf(text, 96, L"exit status %08lX, expected %08lX",
                      static_cast<unsigned long>(status), expected);
        complain(text);
        verdict = 1;
    }
    for (const std::wstring& name : scratch_files(child.dwProcessId)) {
        complain(L"scratch file left behind: " + name);
        verdict = 1;
    }
    CloseHandle(child.hProcess);  // held until here: the number is not reused before
    return verdict;
}
