// Stands in for mencoder.exe when the Windows program runs under Wine: it
// runs the Linux encoder through sh with the same arguments (drive paths made
// Unix paths) and hands the encoder's console output and exit status back to
// the Win32 side. Wine starts a Linux program without a process handle or
// pipes a Win32 program could read, so the output goes through a file that
// this relay copies to its own standard output as it grows, and the status
// arrives in a second file once the encoder has ended. When the relay itself
// is ended (the program's Stop), the shell ends the encoder too.
#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <shellapi.h>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Wine's own call from a Windows path to the Unix one; empty outside Wine.
std::string UnixPath(const std::wstring& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    // Through a plain function pointer: GetProcAddress's type is no call signature.
    static auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char* unix = convert(path.c_str());
    if (!unix) return {};
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

bool IsDrivePath(const std::wstring& arg) {
    return arg.size() >= 3 && iswalpha(arg[0]) && arg[1] == L':' &&
           (arg[2] == L'\\' || arg[2] == L'/');
}

// One word for sh, whatever it holds.
std::string ShellWord(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool WriteAll(HANDLE h, const std::string& data) {
    DWORD written = 0;
    return WriteFile(h, data.data(), DWORD(data.size()), &written, nullptr) &&
           written == data.size();
}

// This process's Unix process id: /proc/self seen through Wine's drive of
// the root folder is the relay's own process.
std::string OwnUnixPid() {
    HANDLE f = CreateFileW(L"Z:\\proc\\self\\stat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    char buf[64] = {};
    DWORD got = 0;
    ReadFile(f, buf, sizeof buf - 1, &got, nullptr);
    CloseHandle(f);
    std::string pid;
    for (DWORD i = 0; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i) pid += buf[i];
    return pid;
}

void Fail(const char* what) {
    std::string text = std::string("encoder relay: ") + what + "\n";
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), text);
    ExitProcess(127);
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) Fail("no command line");

    wchar_t tempDir[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, tempDir)) Fail("no temporary folder");
    std::wstring base = std::wstring(tempDir) + L"encoder-relay-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64());
    std::wstring outputFile = base + L".out", statusFile = base + L".status",
                 scriptFile = base + L".sh";
    HANDLE output = CreateFileW(outputFile.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (output == INVALID_HANDLE_VALUE) Fail("cannot make the output file");

    std::string command = "mencoder";
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        // The probe writes to Windows' null device, which Unix calls otherwise.
        std::string word = arg == L"NUL"      ? std::string("/dev/null")
                           : IsDrivePath(arg) ? UnixPath(arg)
                                              : Utf8(arg);
        if (word.empty() && !arg.empty()) Fail("a path has no Unix name");
        command += " " + ShellWord(word);
    }
    std::string out = ShellWord(UnixPath(outputFile)), status = ShellWord(UnixPath(statusFile));
    std::string relay = OwnUnixPid();
    std::string script = "PATH=/usr/local/bin:/usr/bin:/bin; export PATH\n" + command + " <" +
                         "/dev/null >" + out + " 2>&1 &\nencoder=$!\n";
    if (!relay.empty())
        script += "while kill -0 $encoder 2>/dev/null; do\n"
                  "  kill -0 " +
                  relay +
                  " 2>/dev/null || { kill $encoder; break; }\n"
                  "  sleep 0.1\n"
                  "done\n";
    script +=
        "wait $encoder\necho $? >" + status + ".new && mv " + status + ".new " + status + "\n";

    HANDLE scriptHandle = CreateFileW(scriptFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (scriptHandle == INVALID_HANDLE_VALUE || !WriteAll(scriptHandle, script))
        Fail("cannot write the script");
    CloseHandle(scriptHandle);

    std::wstring shell = L"Z:\\bin\\sh";
    // The Linux program gets the command line as it stands: the script by its Unix name.
    std::string scriptPath = UnixPath(scriptFile);
    std::wstring line = L"sh \"" + std::wstring(scriptPath.begin(), scriptPath.end()) + L"\"";
    std::vector<wchar_t> lineBuffer(line.begin(), line.end());
    lineBuffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(shell.c_str(), lineBuffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started))
        Fail("cannot start sh");
    if (started.hProcess) CloseHandle(started.hProcess);
    if (started.hThread) CloseHandle(started.hThread);

    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    std::vector<char> buffer(1 << 16);
    auto copyNew = [&] {
        DWORD got = 0;
        while (ReadFile(output, buffer.data(), DWORD(buffer.size()), &got, nullptr) && got > 0)
            WriteAll(console, std::string(buffer.data(), got));
    };
    for (;;) {
        copyNew();
        HANDLE done = CreateFileW(statusFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (done != INVALID_HANDLE_VALUE) {
            char text[16] = {};
            DWORD got = 0;
            ReadFile(done, text, sizeof text - 1, &got, nullptr);
            CloseHandle(done);
            copyNew();
            CloseHandle(output);
            DeleteFileW(outputFile.c_str());
            DeleteFileW(statusFile.c_str());
            DeleteFileW(scriptFile.c_str());
            return atoi(text);
        }
        Sleep(50);
    }
}
