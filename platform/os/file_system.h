// File facts as the system stores them: kinds, times, sizes, free space and the
// mount point that holds a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace rec::os {

enum class TEntryKind { None, File, Directory, Other };

// The kind of what Path names, following symbolic links (a dangling link is None).
TEntryKind EntryKind(const std::string& Path);
// Something (file, folder, link, even a dangling one) has this name.
bool NameTaken(const std::string& Path);
// Last-write time of a non-directory; False when it cannot be read or is a directory.
bool LastWriteTime(const std::string& Path, time_t& Time);
// Size of a file opened for reading; -1 when it cannot be opened or is a directory.
int64_t FileSize(const std::string& Path);
// Bytes the user may write on the file system holding Path (f_bavail * f_frsize);
// 0 on failure.
uint64_t DiskFreeBytes(const std::string& Path);
// Writes all Count bytes to Fd (retrying short writes); false on failure.
bool WriteAll(int Fd, const void* Buffer, size_t Count);

// At most MaxBytes of a small file (settings, /proc entries); "" when it
// cannot be read.
std::string ReadSmallFile(const std::string& Path, size_t MaxBytes);
// The mount point of the file system holding Path (its nearest existing
// folder), with a trailing '/'; "/" when nothing on the way can be examined.
std::string MountRoot(const std::string& Path);

}  // namespace rec::os
