// Opening a file with the desktop's default program.
#pragma once

#include <functional>
#include <string>

namespace rec::os {

// Starts "xdg-open" with the path as its one argument (posix_spawn, no shell).
// Returns false when the program could not be started.
bool ShellOpen(const std::string& path);

// Replaces the start for tests; an empty handler restores xdg-open.
void SetShellOpenHandler(std::function<bool(const std::string&)> handler);

}  // namespace rec::os
