/*
 * Reaches files on one mounted volume by descriptors, one name at a time, refusing links and other
 * devices on the way. TVolumeFolder::Open comes first, as it stores the root and the device number
 * that later checks compare with. OpenFolder then yields the folder descriptor that
 * OpenFileForWriting and Remove work in. Failures return false or an invalid TFd, with an errno
 * value in Error.
 */
#include "platform/os/volume_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rec::os {

// Accepts a single path component only. A NUL inside is refused because c_str() would end the name
// there and another file would be meant.
bool IsPlainName(std::string_view Name) {
    if (Name.empty() || Name.size() > 255 || Name == "." || Name == "..") return false;
    return Name.find('/') == std::string_view::npos && Name.find('\0') == std::string_view::npos;
}

std::string ErrorMessage(int Err) {
    char buf[256];
    // The GNU strerror_r may return a fixed text and leave buf untouched, so only the returned
    // pointer is used.
    const char* text = ::strerror_r(Err, buf, sizeof buf);
    return text ? std::string(text) : std::string();
}

TFd::~TFd() { Close(); }

TFd& TFd::operator=(TFd&& Other) noexcept {
    // Without this test a self-move would close the very descriptor it should keep.
    if (this != &Other) {
        Close();
        FFd = Other.Release();
    }
    return *this;
}

int TFd::Close() {
    if (FFd < 0) return 0;
    const int r = ::close(FFd);
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit an unrelated file.
    FFd = -1;
    return r == 0 ? 0 : errno;
}

bool TVolumeFolder::Open(const std::string& MountPoint, int& Error) {
    FRoot = TFd(::open(MountPoint.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!FRoot.Valid() || ::fstat(FRoot.Get(), &st) != 0) {
        // errno is saved before the assignment below, which may close a descriptor and change it.
        Error = errno;
        FRoot = TFd();
        return false;
    }
    FDevice = st.st_dev;
    struct statvfs vfs{};
    // When the flags cannot be read, the volume counts as read-only.
    FReadOnly = ::fstatvfs(FRoot.Get(), &vfs) != 0 || (vfs.f_flag & ST_RDONLY) != 0;
    Error = 0;
    return true;
}

TFd TVolumeFolder::OpenFolder(const std::vector<std::string>& Names, int& Error) const {
    if (!FRoot.Valid()) {
        Error = EBADF;
        return TFd();
    }
    // The walk starts on a duplicate, so FRoot stays open when "at" is replaced. An empty list of
    // names returns this duplicate of the root.
    TFd at(::fcntl(FRoot.Get(), F_DUPFD_CLOEXEC, 0));
    if (!at.Valid()) {
        Error = errno;
        return TFd();
    }
    for (const std::string& name : Names) {
        if (!IsPlainName(name)) {
            Error = EINVAL;
            return TFd();
        }
        // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so links have to be
        // recognised by the fstat mode below.
        TFd next(::openat(at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st{};
        if (!next.Valid() || ::fstat(next.Get(), &st) != 0) {
            Error = errno;
            return TFd();
        }
        if (S_ISLNK(st.st_mode)) {
            Error = ELOOP;
            return TFd();
        }
        if (!S_ISDIR(st.st_mode)) {
            Error = ENOTDIR;
            return TFd();
        }
        // A different device number means that another file system is mounted on this folder.
        if (st.st_dev != FDevice) {
            Error = EXDEV;
            return TFd();
        }
        at = std::move(next);
    }
    Error = 0;
    return at;
}

TFd TVolumeFolder::OpenFileForWriting(const TFd& Folder, const std::string& Name, int& Error) const {
    if (!IsPlainName(Name)) {
        Error = EINVAL;
        return TFd();
    }
    // What the name stands for is checked before it is opened (no device or
    // pipe is ever opened) and again on the open file (nothing swapped in between).
    struct stat before{};
    if (::fstatat(Folder.Get(), Name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        Error = errno;
        return TFd();
    }
    // Returns 0 for a regular file on this volume, else the errno value to report.
    const auto refuse = [&](const struct stat& St) {
        if (S_ISLNK(St.st_mode)) return ELOOP;
        if (S_ISDIR(St.st_mode)) return EISDIR;
        if (!S_ISREG(St.st_mode)) return EINVAL;
        if (St.st_dev != FDevice) return EXDEV;
        return 0;
    };
    if ((Error = refuse(before)) != 0) return TFd();
    // O_NONBLOCK keeps the open from hanging should a pipe have taken the name meanwhile. O_DSYNC
    // makes each write wait for the data to reach the device. Without O_TRUNC the contents stay.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_DSYNC | O_CLOEXEC;
    TFd fd(::openat(Folder.Get(), Name.c_str(), flags));
    if (!fd.Valid() && errno == EACCES && (before.st_mode & S_IWUSR) == 0 && before.st_uid == ::geteuid()) {
        // A read-only file (the read-only attribute of FAT and NTFS volumes)
        // is made writable first, on the very file checked above.
        TFd path(::openat(Folder.Get(), Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat same{};
        if (path.Valid() && ::fstat(path.Get(), &same) == 0 && refuse(same) == 0 && same.st_ino == before.st_ino) {
            // fchmod does not work on an O_PATH descriptor; the /proc path leads chmod to the
            // inode held open, whatever the name now means.
            const std::string self = "/proc/self/fd/" + std::to_string(path.Get());
            if (::chmod(self.c_str(), (same.st_mode & 07777) | S_IWUSR) == 0)
                fd = TFd(::openat(Folder.Get(), Name.c_str(), flags));
        }
        // The steps above may have changed errno, so the original refusal is put back.
        if (!fd.Valid()) errno = EACCES;
    }
    struct stat st{};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        Error = errno;
        return TFd();
    }
    if ((Error = refuse(st)) != 0) return TFd();
    // The device was already compared by refuse, so the inode number completes the identity check.
    if (st.st_ino != before.st_ino) {
        Error = ESTALE;
        return TFd();
    }
    return fd;
}

bool TVolumeFolder::Remove(const TFd& Folder, const std::string& Name, dev_t Dev, ino_t Ino, bool IsFolder,
                           int& Error) const {
    if (!IsPlainName(Name)) {
        Error = EINVAL;
        return false;
    }
    struct stat st{};
    if (::fstatat(Folder.Get(), Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Error = errno;
        return false;
    }
    // Dev and Ino are the identity the caller expects; a name that now means something else is
    // reported as stale and left alone.
    if (st.st_dev != Dev || st.st_ino != Ino || S_ISDIR(st.st_mode) != IsFolder) {
        Error = ESTALE;
        return false;
    }
    // AT_REMOVEDIR removes only empty folders, so a folder's contents must go first.
    if (::unlinkat(Folder.Get(), Name.c_str(), IsFolder ? AT_REMOVEDIR : 0) != 0) {
        Error = errno;
        return false;
    }
    Error = 0;
    return true;
}

}  // namespace rec::os
