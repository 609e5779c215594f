/*
 * Checks the shared block and the event through the system calls another program would use. One
 * test follows a control from creation through reading in a forked process to removal, another
 * offers it a block with open permissions, and the last checks how names are built. Message boxes
 * are captured, so that a test can require none or exactly one.
 */
#include "foundation/u3_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "foundation/message_box.h"

namespace rec {
namespace {

// Collects message boxes for the length of a scope and then puts the earlier handler back. The
// handler captures this, so the object must stay where it was built.
struct TMessages {
    TMessages() {
        Previous = SetMessageBoxHandler([this](const std::string& T, const std::string& C, unsigned) {
            Shown.push_back(C + ": " + T);
            return IDOK;
        });
    }
    ~TMessages() { SetMessageBoxHandler(Previous); }
    std::vector<std::string> Shown;
    MessageBoxHandler Previous;
};

// The process id keeps test runs at the same time from sharing system-wide names.
std::string TestName() { return "QWN_TEST_" + std::to_string(::getpid()); }

bool Exists(const std::string& ObjectName) {
    const int fd = ::shm_open(ObjectName.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Another process opens the block by its name and reads the owner's fields.
TEST(AppControl, AnotherProcessReadsTheBlockAndTheOwnerRemovesIt) {
    TMessages messages;
    const std::string name = TestName();
    {
        TAppControl control;
        ASSERT_TRUE(control.Create(name, true));
        const std::string mem = AppControlObjectName(name, "_MEM");
        const pid_t owner = ::getpid();
        const pid_t child = ::fork();
        // The child leaves through _exit in each branch, so the destructor of its copy of control
        // never runs and can't unlink the parent's objects. The exit codes 2, 3 and 4 tell a
        // failed open, a short read and wrong contents apart.
        if (child == 0) {
            const int fd = ::shm_open(mem.c_str(), O_RDONLY, 0);
            if (fd < 0) _exit(2);
            uint8_t b[kAppControlSize];
            if (::pread(fd, b, sizeof b, 0) != ssize_t(sizeof b)) _exit(3);
            uint32_t pid = 0;
            for (int i = 0; i < 4; ++i) pid |= uint32_t(b[kAppControlPidOffset + size_t(i)]) << (8 * i);
            // Byte 142 is the first after the six-byte marker at 136, and 263 is the last of the
            // block; both must still be zero.
            const bool ok = std::string(reinterpret_cast<char*>(b)) == name && b[kAppControlFlagOffset] == 1 &&
                            pid == uint32_t(owner) &&
                            std::memcmp(b + kAppControlMarkerOffset, kAppControlMarker, 6) == 0 && b[142] == 0 &&
                            b[263] == 0;
            _exit(ok ? 0 : 4);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        struct stat st {};
        const int fd = ::shm_open(mem.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, off_t(kAppControlSize));

        // A second control of the same name opens the block and writes it again.
        TAppControl second;
        EXPECT_TRUE(second.Create(name, true));
        EXPECT_EQ(second.Block()[kAppControlFlagOffset], 1);
        // Closed explicitly while control is alive, to show that this leaves the name in place.
        second.Close();
        EXPECT_TRUE(Exists(mem)) << "only the creator removes the block";
    }
    // The inner scope has ended, so control's destructor has removed both names.
    EXPECT_FALSE(Exists(AppControlObjectName(name, "_MEM")));
    sem_t* ev = ::sem_open(AppControlObjectName(name, "_EVENT").c_str(), 0);
    EXPECT_EQ(ev, SEM_FAILED) << "the event is removed with its owner";
    EXPECT_TRUE(messages.Shown.empty());
}

// A block of that name that others may reach is refused, not taken over.
TEST(AppControl, RefusesAnObjectOpenToOthers) {
    TMessages messages;
    const std::string name = TestName() + "_open";
    const std::string mem = AppControlObjectName(name, "_MEM");
    const int fd = ::shm_open(mem.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Set with fchmod because the mode given to shm_open is reduced by the umask.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
    {
        TAppControl control;
        EXPECT_FALSE(control.Create(name, true));
        EXPECT_EQ(control.Block(), nullptr);
    }
    EXPECT_TRUE(Exists(mem)) << "someone else's object is left alone";
    ::shm_unlink(mem.c_str());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0], "error: error creating shared memory object");
}

TEST(AppControl, ObjectNamesCarryNoFurtherSlash) {
    EXPECT_EQ(AppControlObjectName("QWN_KVD", "_MEM"), "/QWN_KVD_MEM");
    EXPECT_EQ(AppControlObjectName("a/b", "_EVENT"), "/a_b_EVENT");
}

}  // namespace
}  // namespace rec
