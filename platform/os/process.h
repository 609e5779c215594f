// Starting programs without a shell (posix_spawn with an argument vector),
// handing documents and web addresses to the desktop (xdg-open), and the list
// of running processes (/proc).
#pragma once

#include <string>
#include <vector>

namespace rec::os {

// The exit code reported for a process that has not ended yet.
inline constexpr int kStillActive = 259;

// Starts Argv[0] with Argv (searched in PATH when it holds no '/'), in
// WorkingDir when that is not empty. With Wait, waits for the end and gives the
// exit code (128 + signal number for a process ended by a signal); without it,
// gives kStillActive and lets a background waiter collect the process.
// False (errno set) when it could not be started.
bool SpawnProcess(const std::vector<std::string>& Argv, bool Wait, int* ExitCode = nullptr,
                  int* ProcessId = nullptr, const std::string& WorkingDir = {});

// Hands Target (a file, folder or web address) to the desktop's opener as one
// argument; does not wait. False when the opener could not be started.
bool OpenWithDesktop(const std::string& Target);
// The opener program ("xdg-open" unless changed, e.g. by a test).
void SetDesktopOpener(const std::string& Program);
std::string DesktopOpener();

struct TProcessEntry {
    int Pid = 0;
    std::string Name;  // executable's file name, or the kernel's short name
};
// Running processes by ascending id; False when /proc cannot be read.
bool ListProcesses(std::vector<TProcessEntry>& List);

}  // namespace rec::os
