/*
 * Exercises the lock between real processes, then the socket between a client and a server in one
 * process, and last the choice of folder. Child processes report through their exit code, and
 * through a pipe when the parent must act while the child still holds the lock. Temporary folders
 * keep the lock and socket files apart from those of a running program.
 */
#include "app/forms/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include "foundation/testing_temp_dir.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

// Tries the lock in a child process; its exit code: 0 got it, 1 held elsewhere, 2 failed.
int TryInChild(const std::string& Path, int HoldMs = 0, int ReadyPipe = -1) {
    const pid_t child = ::fork();
    if (child == 0) {
        TInstanceLock lock;
        const bool got = lock.Acquire(Path);
        if (ReadyPipe >= 0) {
            // Sent only after Acquire has returned, so a parent that has read the byte knows the
            // outcome is settled.
            const char c = got ? 'y' : 'n';
            (void)!::write(ReadyPipe, &c, 1);
        }
        if (got && HoldMs > 0) ::usleep(useconds_t(HoldMs) * 1000);
        // _exit skips destructors and exit handlers, which belong to the parent's test run; the
        // system drops the lock as the process ends.
        _exit(got ? 0 : lock.Failed() ? 2 : 1);
    }
    // With a pipe the result is the process id, not an exit code, and the caller has to wait for
    // the child itself.
    if (ReadyPipe >= 0) return child;
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, OneProcessHoldsTheLockUntilItEnds) {
    test_support::TTempDir dir;
    const std::string path = dir / "kvd_instance.lock";
    {
        TInstanceLock first;
        ASSERT_TRUE(first.Acquire(path));
        // The fork copies the descriptor of the first lock, but the child opens the file anew, and
        // flock treats a separate open as a rival.
        EXPECT_EQ(TryInChild(path), 1) << "a second process is refused while the first runs";
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(TryInChild(path), 0) << "the lock goes with its holder";

    // Held by a running child process: this process is refused, then gets it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child keeps the lock for 300 ms after its byte, which is the time this process has to be
    // refused.
    const pid_t holder = TryInChild(path, 300, ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    TInstanceLock second;
    EXPECT_FALSE(second.Acquire(path));
    EXPECT_FALSE(second.Failed());
    int status = -1;
    ::waitpid(holder, &status, 0);
    // The same object can try again after a refusal. The child has been waited for, so its lock is
    // surely gone.
    EXPECT_TRUE(second.Acquire(path));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(SingleInstance, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    test_support::TTempDir dir;
    const std::string target = dir / "elsewhere";
    const std::string path = dir / "kvd_instance.lock";
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    TInstanceLock lock;
    // The link points to nothing, so an open that followed it would create the target; instead the
    // open fails, which counts as Failed and not as held elsewhere.
    EXPECT_FALSE(lock.Acquire(path));
    EXPECT_TRUE(lock.Failed());
    struct stat st {};
    EXPECT_NE(::stat(target.c_str(), &st), 0) << "nothing was created through the link";
}

TEST(SingleInstance, ASecondStartReachesTheRunningWindow) {
    ui::TestApplication();
    test_support::TTempDir dir;
    const std::string socket = dir / "kvd_instance.socket";
    EXPECT_FALSE(ActivateRunningInstance(socket, 200)) << "no running copy yet";
    int activations = 0;
    TInstanceServer server([&activations] { ++activations; });
    ASSERT_TRUE(server.Listen(socket));
    // Client and server share this thread. Connecting succeeds before the server's handler has
    // run, as the system queues the connection.
    EXPECT_TRUE(ActivateRunningInstance(socket, 1000));
    QElapsedTimer t;
    // The handler runs only while events are processed, hence the loop; the 3 seconds keep a lost
    // signal from hanging the test.
    t.start();
    while (activations == 0 && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(activations, 1);
}

TEST(SingleInstance, LockAndSocketLiveInAPrivateFolder) {
    test_support::TTempDir dir;
    ::chmod(dir.Path().c_str(), 0700);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer from getenv may no longer hold the old value after setenv.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(InstanceLockPath("kvd_instance"), dir / "kvd_instance.lock");
    // A runtime folder others can reach is not used.
    ::chmod(dir.Path().c_str(), 0777);
    // Mode 0777 fails the privacy check, so the folder under /tmp named after the user id takes
    // over.
    EXPECT_EQ(InstanceLockPath("kvd_instance"), "/tmp/kvd-" + std::to_string(::geteuid()) + "/kvd_instance.lock");
    // Other tests in this process read the same environment, so the variable is restored, or
    // removed if it was not set.
    if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace rec
