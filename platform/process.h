#pragma once
// Telling whether, and ending, processes that this program started.
#include "platform/shell.h"

#include <string>
#include <vector>

namespace platform {

// True while a process whose executable file name is exactly `name` runs
// under one of the shells this program started. Never throws.
bool OurProcessRuns(const std::string& name);

// A handle that becomes readable (POSIX: a pidfd) or signalled (Windows: the
// process handle) when our process of that executable name ends; kNoHandle
// when none runs. The caller closes it.
Handle OpenExitWatch(const std::string& name);

// Ends every process whose executable file name is exactly `name` among the
// shells this program started and everything running under them. Nothing
// else on the machine is touched. Never throws.
void KillProcessesByName(const std::string& name);

// The executable names of the command interpreter, as KillProcessesByName
// compares them.
std::vector<std::string> ShellProcessNames();

// This program's process id.
int CurrentProcessId();

// Remembers a started shell (called by StartShell).
void RememberShell(int pid);

} // namespace platform
