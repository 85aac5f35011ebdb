#include "platform/process.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/wide_text.h"

#include <mutex>
#include <vector>
#include <windows.h>

namespace platform {
namespace {

HANDLE AsHandle(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}

std::wstring SystemFolder() {
    wchar_t buf[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(L"C:\\Windows\\System32");
}

// Program text to the console's code page, in which the shell reads its
// input; a character that page lacks becomes '?'.
std::string ToConsole(const std::string& utf8) {
    std::wstring wide = Widen(utf8);
    if (wide.empty()) return {};
    int size = static_cast<int>(wide.size());
    int n = ::WideCharToMultiByte(CP_OEMCP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_OEMCP, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

// Every character of the text comes back from the console's code page.
bool ConsoleCarries(const std::string& utf8) {
    std::wstring wide = Widen(utf8);
    std::string console = ToConsole(utf8);
    int size = static_cast<int>(console.size());
    int n = ::MultiByteToWideChar(CP_OEMCP, 0, console.data(), size, nullptr, 0);
    std::wstring back(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_OEMCP, 0, console.data(), size, back.data(), n);
    return back == wide;
}

// Handles become inheritable only for the moment of one start, so that no
// other child takes a copy that would keep a pipe open.
std::mutex gStartLock;

} // namespace

bool CreatePipe(Handle& readEnd, Handle& writeEnd) {
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, nullptr, 0)) return false;
    readEnd = reinterpret_cast<Handle>(r);
    writeEnd = reinterpret_cast<Handle>(w);
    return true;
}

bool StartShell(Handle input, Handle output, const std::string& folder, ProcessInformation& info) {
    std::wstring cmd = SystemFolder() + L"\\cmd.exe";
    // Quiet (no echo of the commands), and kept running when input pauses.
    std::wstring commandLine = L"\"" + cmd + L"\" /Q /K";
    std::wstring workFolder = Widen(folder);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = AsHandle(input);
    startup.StartupInfo.hStdOutput = AsHandle(output);
    startup.StartupInfo.hStdError = AsHandle(output);
    // The shell inherits its two pipe ends and nothing else of ours (our
    // own standard handles would stay open in whatever it leaves running).
    HANDLE inherited[2] = {AsHandle(input), AsHandle(output)};
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    bool listed = ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                  ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                              sizeof inherited, nullptr, nullptr);
    if (listed) startup.lpAttributeList = list;
    PROCESS_INFORMATION started{};
    BOOL ok;
    {
        std::lock_guard<std::mutex> lock(gStartLock);
        ::SetHandleInformation(AsHandle(input), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        ::SetHandleInformation(AsHandle(output), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        ok = ::CreateProcessW(cmd.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                              CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                              nullptr, workFolder.empty() ? nullptr : workFolder.c_str(),
                              &startup.StartupInfo, &started);
        ::SetHandleInformation(AsHandle(input), HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(AsHandle(output), HANDLE_FLAG_INHERIT, 0);
    }
    if (listed) ::DeleteProcThreadAttributeList(list);
    if (!ok) return false;
    ::CloseHandle(started.hThread);
    RememberShell(static_cast<int>(started.dwProcessId));
    info.processId = static_cast<int>(started.dwProcessId);
    info.processHandle = reinterpret_cast<Handle>(started.hProcess);
    return true;
}

bool ProcessAlive(const ProcessInformation& info) {
    if (info.processHandle == kNoHandle) return false;
    return ::WaitForSingleObject(AsHandle(info.processHandle), 0) == WAIT_TIMEOUT;
}

std::string CommandWithEndMarker(const std::string& command, const std::string& marker) {
    // One line: the shell runs only the first of several lines that arrive
    // together. "%^errorlevel%" survives the line's own expansion and is
    // expanded by call, after the command has ended; an empty line first
    // puts the marker at the start of a line.
    return ToConsole(command) + " <NUL & echo. & call echo " + marker + " %^errorlevel%";
}

int SignalOfExitStatus(int) {
    return 0;
}

bool WaitReadable(Handle h, int ms) {
    ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(ms > 0 ? ms : 0);
    for (;;) {
        DWORD waiting = 0;
        if (!::PeekNamedPipe(AsHandle(h), nullptr, 0, nullptr, &waiting, nullptr)) {
            // A pipe whose writers are gone reads its end at once, as on
            // POSIX; a process handle (a command watch) is signalled when
            // its process ends.
            if (::GetLastError() == ERROR_BROKEN_PIPE) return true;
            ULONGLONG now = ::GetTickCount64();
            return ::WaitForSingleObject(AsHandle(h),
                                         static_cast<DWORD>(until > now ? until - now : 0)) ==
                   WAIT_OBJECT_0;
        }
        if (waiting > 0) return true;
        if (::GetTickCount64() >= until) return false;
        // Anonymous pipes cannot be waited on; a short sleep keeps the
        // answer prompt.
        ::Sleep(5);
    }
}

void WritePipe(Handle h, const char* data, std::size_t size) {
    DWORD written = 0;
    ::WriteFile(AsHandle(h), data, static_cast<DWORD>(size), &written, nullptr);
}

long BytesWaiting(Handle h) {
    DWORD waiting = 0;
    if (h == kNoHandle || !::PeekNamedPipe(AsHandle(h), nullptr, 0, nullptr, &waiting, nullptr))
        return -1;
    return static_cast<long>(waiting);
}

long ReadPipe(Handle h, char* data, std::size_t size) {
    DWORD n = 0;
    if (!::ReadFile(AsHandle(h), data, static_cast<DWORD>(size), &n, nullptr)) return -1;
    return static_cast<long>(n);
}

void CloseHandle(Handle h) {
    if (h != kNoHandle) ::CloseHandle(AsHandle(h));
}

} // namespace platform

namespace platform {
std::optional<std::string> ShellPath(const std::string& path) {
    if (ConsoleCarries(path)) return path;
    std::wstring wide = Widen(path);
    DWORD n = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt; // no such file, or no short names on its volume
    std::wstring shortPath(n, L'\0');
    n = ::GetShortPathNameW(wide.c_str(), shortPath.data(), n);
    if (n == 0 || n >= shortPath.size()) return std::nullopt;
    shortPath.resize(n);
    std::string carried = Narrow(shortPath);
    // A volume without short names gives the long name back.
    if (!ConsoleCarries(carried)) return std::nullopt;
    return carried;
}

std::string QuoteForShell(const std::string& path) {
    // Inside quotes the shell takes & ^ ! ( ) and blanks literally, but
    // still expands %name%. Each % stands outside the quotes, so that every
    // name it could start begins with a quote, which no variable's name
    // does. Backslashes before a closing quote are doubled, as programs
    // split their command line.
    std::string out = "\"";
    std::size_t backslashes = 0; // the run just written
    for (char c : ShellPath(path).value_or(path)) {
        if (c == '\\') {
            ++backslashes;
            out += c;
            continue;
        }
        if (c == '%') {
            out.append(backslashes, '\\');
            out += "\"%\"";
        } else {
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes, '\\');
    out += '"';
    return out;
}

std::string NullDevice() {
    return "NUL";
}
} // namespace platform
