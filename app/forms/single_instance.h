// One running copy per user: the lock "kvd_instance" (a lock file in the
// user's runtime folder, held for the program's life) and a local socket by
// which a second start asks the running copy to bring its window forward.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace rec {

// The lock file of Name: in $XDG_RUNTIME_DIR when that is a folder of this
// user reachable by nobody else, else in a private folder under /tmp.
std::string InstanceLockPath(const std::string& Name);
// The socket name of the running copy's window (per user).
std::string InstanceSocketName(const std::string& Name);

class TInstanceLock {
public:
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // True when this process now holds the lock; False when another process
    // holds it (or the file cannot be made: the program then runs unguarded,
    // which Failed tells).
    bool Acquire(const std::string& Path);
    bool Failed() const { return FFailed; }

private:
    int FFile = -1;
    bool FFailed = false;
};

// The running copy's side: listens on the socket and calls OnActivate for each
// copy that knocks.
class TInstanceServer {
public:
    explicit TInstanceServer(std::function<void()> OnActivate);
    ~TInstanceServer();
    bool Listen(const std::string& SocketName);

private:
    std::unique_ptr<QLocalServer> FServer;
    std::function<void()> FOnActivate;
};

// The second start's side: True when a running copy's window was reached.
bool ActivateRunningInstance(const std::string& SocketName, int TimeoutMs = 1000);

}  // namespace rec
