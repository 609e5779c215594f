/*
 * Hands a path to the installed handler or, without one, to a spawned xdg-open.
 */
#include "platform/os/shell_start.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

extern char** environ;

namespace rec::os {

namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<bool(const std::string&)>& Handler() {
    static std::function<bool(const std::string&)> handler;
    return handler;
}

}  // namespace

void SetShellOpenHandler(std::function<bool(const std::string&)> handler) {
    std::lock_guard lock(HandlerMutex());
    Handler() = std::move(handler);
}

bool ShellOpen(const std::string& path) {
    {
        std::lock_guard lock(HandlerMutex());
        // The handler runs while the mutex is held, so it must not call ShellOpen or
        // SetShellOpenHandler itself.
        if (Handler()) return Handler()(path);
    }
    std::string program = "xdg-open";
    // argv takes writable pointers, hence the copies of both strings.
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // Reap the child when it ends, without blocking the caller.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    // True means only that the process started; its exit status is dropped.
    return true;
}

}  // namespace rec::os
