/*
 * Starts programs through posix_spawn and lists running ones from /proc. Opening a target uses the
 * same spawn path, with the configured opener as the program and no waiting. A started child is
 * collected by the calling thread if it waits, otherwise by a detached thread made for it. The
 * opener's name is the only state shared here, and a mutex guards it.
 */
#include "platform/os/process.h"

#include "platform/os/file_system.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rec::os {

namespace {

std::mutex gOpenerMutex;
std::string gOpener = "xdg-open";

// An exit with 3 gives 3, and an end by SIGKILL, signal 9, gives 137. The result -1 means that the
// child could not be waited for.
int WaitForExit(pid_t Pid) {
    int status = 0;
    while (::waitpid(Pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

bool SpawnProcess(const std::vector<std::string>& Argv, bool Wait, int* ExitCode, int* ProcessId,
                  const std::string& WorkingDir) {
    if (Argv.empty() || Argv[0].empty()) {
        errno = ENOENT;
        return false;
    }
    // The pointers refer to the caller's strings, so Argv must stay unchanged until the spawn call
    // returns. The closing null marks the end of the list.
    std::vector<char*> argv;
    argv.reserve(Argv.size() + 1);
    for (const auto& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!WorkingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, WorkingDir.c_str());
    // The child starts with every signal at its default and none blocked, whatever
    // the program has set for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const bool search = Argv[0].find('/') == std::string::npos;
    const int rc = search ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                          : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn calls return the error number instead of setting errno, so it is passed on by
    // hand, after the cleanup calls.
    if (rc != 0) {
        errno = rc;
        return false;
    }
    if (ProcessId) *ProcessId = pid;
    if (Wait) {
        const int code = WaitForExit(pid);
        if (ExitCode) *ExitCode = code;
    } else {
        if (ExitCode) *ExitCode = kStillActive;
        try {
            std::thread([pid] { WaitForExit(pid); }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the ended child stays a zombie until the program ends.
        }
    }
    return true;
}

void SetDesktopOpener(const std::string& Program) {
    std::lock_guard lock(gOpenerMutex);
    gOpener = Program;
}

std::string DesktopOpener() {
    std::lock_guard lock(gOpenerMutex);
    return gOpener;
}

bool OpenWithDesktop(const std::string& Target) {
    if (Target.empty()) {
        errno = ENOENT;
        return false;
    }
    return SpawnProcess({DesktopOpener(), Target}, false);
}

bool ListProcesses(std::vector<TProcessEntry>& List) {
    List.clear();
    DIR* d = ::opendir("/proc");
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Entries that are not process ids, such as "self", drop out here. At most nine digits, up
        // to 999999999, keep stoi within the range of an int.
        if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            continue;
        TProcessEntry entry;
        entry.Pid = std::stoi(name);
        char target[4096];
        const std::string dir = "/proc/" + name;
        // readlink adds no terminating zero, so the length it returns must be used. It fails for
        // kernel threads and for processes the user may not inspect; the short name serves
        // instead.
        const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
        if (n > 0) {
            std::string exe(target, static_cast<size_t>(n));
            // The kernel adds this suffix to the link's text once the executable has been removed
            // or replaced on disk.
            constexpr std::string_view kDeleted = " (deleted)";
            if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
            entry.Name = exe.substr(exe.rfind('/') + 1);
        } else {
            entry.Name = ReadSmallFile(dir + "/comm", 256);
            if (const size_t nl = entry.Name.find('\n'); nl != std::string::npos) entry.Name.resize(nl);
        }
        // A process that ended during the scan has no readable name left and is omitted.
        if (!entry.Name.empty()) List.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(List.begin(), List.end(), [](const auto& a, const auto& b) { return a.Pid < b.Pid; });
    return true;
}

}  // namespace rec::os
