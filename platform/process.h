#pragma once
// Following and ending the processes that run under this program's shells.
#include "platform/shell.h"

namespace platform {

// Ends the shell and every process it started, whatever their executables
// are named (POSIX: the shell's process group; Windows: the shell's process
// tree), and waits up to `waitMs` until none of them runs. True when all
// are gone. Never throws.
bool EndProcessTree(const ProcessInformation& shell, int waitMs);

// The same for every shell this program started, at once. Nothing else on
// the machine is touched.
bool EndStartedShells(int waitMs);

// A handle that becomes readable (POSIX: a pidfd) or signalled (Windows: the
// process handle) when the command the shell runs now ends, that is the
// shell's child; kNoHandle while it runs none. The caller closes it.
Handle OpenCommandWatch(const ProcessInformation& shell);

// This program's process id.
int CurrentProcessId();

// How many processors this program may run on (its affinity, so a program
// started on part of the machine counts that part); at least 1.
int ProcessorCount();

// Remembers a started shell (called by StartShell).
void RememberShell(int pid);

} // namespace platform
