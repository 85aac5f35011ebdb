#pragma once
// Programs that tests start directly, outside this program's shells, and the
// system facts that tests compare against.
#include "test_support.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
public:
    // Starts `program` with `args`; with `readOutput` its standard output
    // comes to Output(). Throws when it cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 bool readOutput = false);
    // Ends the process if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Running, and not merely ended and waiting to be collected.
    bool Alive() const;
    // Ends it at once, as a crash or a kill from outside would.
    void Kill();
    // Waits for the end; the exit code, or -1 for a process that was killed.
    int Wait();
    // nullptr without readOutput.
    std::FILE* Output() const { return output_; }

private:
    long long process_ = 0; // a pid on POSIX, a process handle on Windows
    std::FILE* output_ = nullptr;
    bool waited_ = false;
    int exitCode_ = -1;
};

// The process with this id runs (not ended, not a zombie).
bool ProcessRuns(int pid);

// How many processes run the executable at `path`.
int ProcessesRunning(const std::string& path);

// A second name for the program (POSIX: a link; Windows, where Wine makes no
// links: a copy).
void MakeSecondName(const std::string& program, const std::string& name);
// A shell command, to be followed by arguments, that runs a script in `dir`
// which starts the program as its child.
std::string CommandThroughScript(const TempDir& dir, const std::string& program);

// Marks the file read-only in this system's way (POSIX: no write bits;
// Windows: the read-only attribute), or writable again.
void SetReadOnly(const std::string& path, bool readOnly);

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool hadOld_ = false;
};

// The attributes read back from a support file that the program hid (it
// writes 30): POSIX keeps the value; Windows keeps the hidden and system bits
// of it, beside bits of its own.
bool ReadsAsHidden(const std::optional<int>& attributes);

// What mencoder.exe may hold that the shell cannot run, and a part of the
// shell's words for it.
struct UnrunnableEncoder {
    std::string content; // empty: no file at all
    std::string words;
};
extern const std::vector<UnrunnableEncoder> kUnrunnableEncoders;

// What a run reports for the stand-in encoder's -fake-crash-at (an abort).
extern const char* const kAbortReason;

} // namespace testing_support
