/*
 * Sets up and removes a named shared-memory block and a named semaphore that other processes can
 * open. Create first drops what the object held, then opens or creates the block, fills it when
 * asked to as owner, and last opens the semaphore. The FCreated flags record which names this
 * object made, and Close, which the destructor also calls, unlinks only those.
 */
#include "foundation/u3_control.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "foundation/debug_box.h"
#include "foundation/message_box.h"

namespace rec {

namespace {

bool Fail(const char* Text) {
    DebugLogF(1, "TAppControl: %s (%s)", Text, std::strerror(errno));
    MessageBox(Text, "error", MB_OK);
    return false;
}

// A regular object of this user, reachable only by this user.
bool OwnedByUser(const struct stat& St) {
    // The mask 077 covers all group and other permissions: 0600 passes, 0640 leaves 040 and fails.
    return S_ISREG(St.st_mode) && St.st_uid == ::geteuid() && (St.st_mode & 077) == 0;
}

}  // namespace

std::string AppControlObjectName(const std::string& Name, const char* Suffix) {
    std::string clean;
    for (char c : Name) clean += c == '/' ? '_' : c;
    return "/" + clean + Suffix;
}

TAppControl::~TAppControl() { Close(); }

bool TAppControl::Create(const std::string& Name, bool Owner) {
    // Has to come before the names are set, since Close unlinks the earlier objects by their old
    // names.
    Close();
    FMemName = AppControlObjectName(Name, "_MEM");
    FEventName = AppControlObjectName(Name, "_EVENT");

    // O_EXCL makes creation and opening distinct, which is how FCreatedMem is known to be right.
    int fd = ::shm_open(FMemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        FCreatedMem = true;
    } else if (errno == EEXIST) {
        fd = ::shm_open(FMemName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    }
    struct stat st {};
    // Size 0 is accepted because a new object starts empty; ftruncate then brings it to full size,
    // filled with zeros.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !OwnedByUser(st) ||
        (st.st_size != 0 && st.st_size != static_cast<off_t>(kAppControlSize)) ||
        ::ftruncate(fd, kAppControlSize) != 0) {
        if (fd >= 0) ::close(fd);
        if (FCreatedMem) ::shm_unlink(FMemName.c_str());
        FCreatedMem = false;
        return Fail("error creating shared memory object");
    }
    void* view = ::mmap(nullptr, kAppControlSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return Fail("error creating map view for shared memory object");
    FView = static_cast<uint8_t*>(view);

    if (Owner) {
        std::memset(FView, 0, kAppControlSize);
        // At most 127 bytes are copied, so the cleared block always leaves a terminating zero.
        std::memcpy(FView, Name.data(), std::min(Name.size(), kAppControlNameBytes - 1));
        FView[kAppControlFlagOffset] = 1;
        const uint32_t pid = static_cast<uint32_t>(::getpid());
        // Lowest byte first on any machine: 0x1234 is stored as 34 12 00 00.
        for (int i = 0; i < 4; ++i) FView[kAppControlPidOffset + size_t(i)] = uint8_t(pid >> (8 * i));
        std::memcpy(FView + kAppControlMarkerOffset, kAppControlMarker, sizeof kAppControlMarker);
    }

    // The event: a semaphore at 0 (not signalled) until the host posts it.
    sem_t* ev = ::sem_open(FEventName.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (ev != SEM_FAILED) {
        FCreatedEvent = true;
    } else if (errno == EEXIST) {
        // Only a semaphore of this user is opened (the system keeps it in /dev/shm as "sem." + name).
        struct stat es {};
        const std::string file = "/dev/shm/sem." + FEventName.substr(1);
        // lstat doesn't follow a symbolic link, so a link fails the regular-file test.
        if (::lstat(file.c_str(), &es) == 0 && OwnedByUser(es)) ev = ::sem_open(FEventName.c_str(), 0);
    }
    if (ev == SEM_FAILED) return Fail("error creating event object");
    FEvent = ev;
    return true;
}

// Pointers and flags are reset, so a repeated call does nothing.
void TAppControl::Close() {
    if (FView) ::munmap(FView, kAppControlSize);
    FView = nullptr;
    if (FEvent) ::sem_close(static_cast<sem_t*>(FEvent));
    FEvent = nullptr;
    if (FCreatedMem) ::shm_unlink(FMemName.c_str());
    if (FCreatedEvent) ::sem_unlink(FEventName.c_str());
    FCreatedMem = FCreatedEvent = false;
}

}  // namespace rec
