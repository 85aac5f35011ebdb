#pragma once
// Telling whether a program file runs, and ending processes that this program
// started.
#include <string>
#include <vector>

namespace platform {

// True while a process runs from the file or another holder keeps it under an
// exclusive lock; false for a missing file. Never throws.
bool IsFileInUse(const std::string& path);

// Ends every process whose executable file name is exactly `name` among the
// shells this program started and everything running under them. Nothing
// else on the machine is touched. Never throws.
void KillProcessesByName(const std::string& name);

// The executable names of the command interpreter, as KillProcessesByName
// compares them.
std::vector<std::string> ShellProcessNames();

// Remembers a started shell (called by StartShell).
void RememberShell(int pid);

} // namespace platform
