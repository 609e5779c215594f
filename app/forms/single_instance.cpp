/*
 * Keeps a program to one copy per user by a file lock, and lets a later start signal the holder
 * through a local socket. Lock and socket share one private folder; when none is found the path is
 * empty and the later steps fail at once. A process takes the lock first and only then listens,
 * because listening removes whatever socket has that name.
 */
#include "app/forms/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cstdlib>

#include "foundation/debug_box.h"

namespace rec {

namespace {

// A folder of this user that nobody else can reach.
bool PrivateFolder(const std::string& Dir) {
    struct stat st {};
    // lstat looks at the path itself, so a link to a folder is refused. The mask 077 covers group
    // and others: 0700 passes, 0750 does not.
    return ::lstat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string RuntimeFolder() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/' && PrivateFolder(x)) return x;
    const std::string dir = "/tmp/kvd-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    // The result of mkdir is ignored because the folder often exists already; this check decides
    // for a new and an old one alike.
    return PrivateFolder(dir) ? dir : std::string();
}

}  // namespace

std::string InstanceLockPath(const std::string& Name) {
    const std::string dir = RuntimeFolder();
    return dir.empty() ? std::string() : dir + "/" + Name + ".lock";
}

std::string InstanceSocketName(const std::string& Name) {
    const std::string dir = RuntimeFolder();
    return dir.empty() ? std::string() : dir + "/" + Name + ".socket";
}

TInstanceLock::~TInstanceLock() {
    // Closing the descriptor gives up the lock; the file stays on disk for the next start.
    if (FFile >= 0) ::close(FFile);
}

bool TInstanceLock::Acquire(const std::string& Path) {
    // An object that already holds a lock keeps it, whatever Path is given.
    if (FFile >= 0) return true;
    FFailed = false;
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, and with it the
    // lock.
    const int fd = Path.empty() ? -1 : ::open(Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        DebugLogF(1, "Recovery: the instance lock %s cannot be made", Path);
        FFailed = true;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close can change it. EWOULDBLOCK just means another holder, which
        // is no failure.
        FFailed = errno != EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    FFile = fd;
    return true;
}

TInstanceServer::TInstanceServer(std::function<void()> OnActivate) : FOnActivate(std::move(OnActivate)) {}

TInstanceServer::~TInstanceServer() = default;

bool TInstanceServer::Listen(const std::string& SocketName) {
    if (SocketName.empty()) return false;
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is held, so a socket left by a copy that died is stale.
    QLocalServer::removeServer(QString::fromStdString(SocketName));
    if (!FServer->listen(QString::fromStdString(SocketName))) {
        DebugLogF(1, "Recovery: cannot listen on %s", SocketName);
        return false;
    }
    QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(), [this] {
        // One signal may stand for several waiting connections, so the queue is emptied. The
        // connection alone is the request; its bytes are not read.
        while (QLocalSocket* s = FServer->nextPendingConnection()) {
            s->deleteLater();
            if (FOnActivate) FOnActivate();
        }
    });
    return true;
}

bool ActivateRunningInstance(const std::string& SocketName, int TimeoutMs) {
    if (SocketName.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(SocketName));
    if (!socket.waitForConnected(TimeoutMs)) return false;
    socket.write("show\n");
    // Waits here because no event loop need be running to send the bytes. True is returned even if
    // this times out, so a call can take about twice TimeoutMs.
    socket.waitForBytesWritten(TimeoutMs);
    socket.disconnectFromServer();
    return true;
}

}  // namespace rec
