/*
 * Win32 side of the test helpers: starts child processes, follows or ends them, counts running
 * programs, and changes file attributes and environment variables for a test. ChildProcess quotes
 * its arguments into one command line, can put a pipe on the child's standard output, and keeps
 * the process handle until destruction. Wait and Kill share waited_ and exitCode_, so the first of
 * them to finish settles the result. Paths arrive as UTF-8 and are widened for the wide Win32
 * calls.
 */
#include "child_process.h"
#include "test_support.h"

#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <map>
#include <set>
#include <stdexcept>
#include <windows.h>

#include <tlhelp32.h>

namespace testing_support {
namespace {

HANDLE Process(long long p) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(p));
}

std::wstring Wide(const std::string& utf8) {
    return FsPath(utf8).wstring();
}

// One word of a command line, as programs split theirs.
std::wstring QuoteArgument(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote, so a\b stays as it is, while a\"b gets
        // 2*1+1 = 3 backslashes before its quote.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

} // namespace

void MakeSecondName(const std::string& program, const std::string& name) {
    std::filesystem::copy_file(FsPath(program), FsPath(name));
}

std::string CommandThroughScript(const TempDir& dir, const std::string& program) {
    // A second cmd runs the script, so the program is its child; the path
    // goes unquoted, since "cmd /c" drops the quotes of a quoted first word.
    std::string script = dir / "script.cmd";
    // %* hands on the script's arguments, and "ended" is printed only after the program has
    // returned.
    WriteFile(script, "@\"" + program + "\" %*\r\n@echo ended\r\n");
    return "cmd /d /c " + script;
}

const char* const kAbortReason = "编码器退出状态 3";
const std::vector<UnrunnableEncoder> kUnrunnableEncoders = {{"", "内部或外部命令"}};

// Both bits must be set and read-only clear; missing attributes give false.
bool ReadsAsHidden(const std::optional<int>& attributes) {
    const int hiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return attributes && (*attributes & hiddenSystem) == hiddenSystem &&
           !(*attributes & FILE_ATTRIBUTE_READONLY);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool readOutput) {
    std::wstring commandLine = QuoteArgument(Wide(program));
    for (const auto& a : args) commandLine += L" " + QuoteArgument(Wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (readOutput) {
        // Makes both pipe ends inheritable; the read end loses that below, so the child gets only
        // the end it writes to.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("pipe");
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the mutable buffer.
    BOOL ok = ::CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr,
                               readOutput, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // While this process kept its own copy of the write end, reading output_ would never reach end
    // of file.
    if (readOutput) {
        ::CloseHandle(writeEnd);
        // The stream takes over the read handle, so the destructor's fclose closes that too.
        if (ok)
            output_ = ::_fdopen(
                ::_open_osfhandle(reinterpret_cast<std::intptr_t>(readEnd), _O_RDONLY), "r");
        else
            ::CloseHandle(readEnd);
    }
    if (!ok) throw std::runtime_error("cannot start " + program);
    ::CloseHandle(info.hThread);
    process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
}

ChildProcess::~ChildProcess() {
    // A child nobody waited for is ended here, before its handle is closed.
    if (!waited_) Kill();
    ::CloseHandle(Process(process_));
    if (output_) std::fclose(output_);
}

bool ChildProcess::Alive() const {
    // A zero timeout only polls: WAIT_TIMEOUT means the process has not ended.
    return !waited_ && ::WaitForSingleObject(Process(process_), 0) == WAIT_TIMEOUT;
}

void ChildProcess::Kill() {
    if (waited_) return;
    ::TerminateProcess(Process(process_), 0xDEAD);
    Wait();
    // Replaces the 0xDEAD that Wait has just stored, so a killed child reports -1; one already
    // waited for keeps its real code.
    exitCode_ = -1;
}

int ChildProcess::Wait() {
    if (waited_) return exitCode_;
    ::WaitForSingleObject(Process(process_), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(Process(process_), &code);
    waited_ = true;
    exitCode_ = static_cast<int>(code);
    return exitCode_;
}

bool ProcessRuns(int pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // A process that cannot be opened counts as not running.
    if (!h) return false;
    // An ended process can still be opened while someone holds a handle to it, so the wait
    // decides.
    bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return running;
}

int ProcessesRunning(const std::string& path) {
    int n = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                 entry.th32ProcessID);
        if (!h) continue;
        wchar_t image[MAX_PATH * 4];
        // Counted in characters, not bytes: 1040 goes in, and the length of the path comes back.
        DWORD size = sizeof image / sizeof image[0];
        std::error_code ec;
        // Compares the files themselves, so another spelling of the same path matches; a failed
        // comparison sets ec and counts as no match.
        if (::WaitForSingleObject(h, 0) == WAIT_TIMEOUT &&
            ::QueryFullProcessImageNameW(h, 0, image, &size) &&
            std::filesystem::equivalent(std::filesystem::path(std::wstring(image, size)),
                                        FsPath(path), ec))
            ++n;
        ::CloseHandle(h);
    }
    ::CloseHandle(snapshot);
    return n;
}

void SetReadOnly(const std::string& path, bool readOnly) {
    std::wstring wide = Wide(path);
    DWORD a = ::GetFileAttributesW(wide.c_str());
    // A path without readable attributes is left alone, since the failure value has every bit set.
    if (a == INVALID_FILE_ATTRIBUTES) return;
    ::SetFileAttributesW(wide.c_str(),
                         readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~FILE_ATTRIBUTE_READONLY));
}

// Remembers the old value first, so that the destructor can restore it or remove a variable that
// was not set before.
ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) {
        old_ = old;
        hadOld_ = true;
    }
    // An empty value removes the variable.
    ::_putenv_s(name.c_str(), value ? value : "");
}

ScopedEnv::~ScopedEnv() {
    ::_putenv_s(name_.c_str(), hadOld_ ? old_.c_str() : "");
}

} // namespace testing_support
