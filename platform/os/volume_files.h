// Files of a mounted volume reached from its mount point only: each name of a
// path is opened on its own below the folder before it, never following a
// symbolic link and never leaving the volume (a nested mount or a link out is
// refused). Used where the program changes a volume's files on purpose.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rec::os {

// A name that may stand for one step of a path: not empty, at most 255 bytes,
// no '/', no NUL, not "." or "..".
bool IsPlainName(std::string_view Name);

// The system's text for an error code.
std::string ErrorMessage(int Err);

// An open descriptor, closed with the object.
class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd();
    TFd(TFd&& Other) noexcept : FFd(Other.Release()) {}
    TFd& operator=(TFd&& Other) noexcept;
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release() {
        const int f = FFd;
        FFd = -1;
        return f;
    }
    // Closes; the close's error (0 when none).
    int Close();

private:
    int FFd = -1;
};

class TVolumeFolder {
public:
    // Opens the mount point (a folder reached without a final link). False
    // with Error set when it cannot be opened; ReadOnly tells whether the
    // file system there is mounted read-only.
    bool Open(const std::string& MountPoint, int& Error);
    bool ReadOnly() const { return FReadOnly; }
    dev_t Device() const { return FDevice; }

    // The folder Names below the mount point (none: the mount point itself),
    // opened step by step; an invalid fd with Error on failure (ELOOP for a
    // link, EXDEV for another volume, EINVAL for a name that is no plain name).
    TFd OpenFolder(const std::vector<std::string>& Names, int& Error) const;
    // The regular file Name in Folder, opened for writing with write-through
    // (a link, a non-regular file or one on another volume is refused). A
    // read-only file of the user's is made writable for it.
    TFd OpenFileForWriting(const TFd& Folder, const std::string& Name, int& Error) const;
    // Removes Name from Folder when it is still the object (Dev, Ino) that was
    // opened (a file, or with IsFolder an empty folder); False with Error
    // otherwise (ESTALE when the name now stands for something else).
    bool Remove(const TFd& Folder, const std::string& Name, dev_t Dev, ino_t Ino, bool IsFolder,
                int& Error) const;

private:
    TFd FRoot;
    dev_t FDevice = 0;
    bool FReadOnly = true;
};

}  // namespace rec::os
