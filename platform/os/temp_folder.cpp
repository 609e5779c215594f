/*
 * Keeps one temporary folder for the process, remembered in a global under a mutex.
 * PrivateTempFolder checks the remembered folder at each call and makes a new one when it no
 * longer passes; RemovePrivateTempFolder empties and forgets it, so a later call starts afresh.
 */
#include "platform/os/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/os/environment.h"
#include "platform/os/file_system.h"

namespace rec::os {

namespace {

std::mutex gTempMutex;
std::string gTempFolder;

std::string MakeFolderIn(const std::string& Base) {
    // A relative base is refused, since its meaning would change with the working directory.
    if (Base.empty() || Base[0] != '/' || EntryKind(Base) != TEntryKind::Directory) return {};
    std::string pattern = (Base == "/" ? std::string() : Base) + "/recovery-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return std::string(buf.data());
}

}  // namespace

std::string PrivateTempFolder() {
    std::lock_guard lock(gTempMutex);
    // Still ours: a real folder (not a link), owned by us, private.
    struct stat st {};
    if (!gTempFolder.empty() && ::lstat(gTempFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700)
        return gTempFolder;
    // A folder that failed the check is only forgotten, not deleted, as it may no longer be ours.
    gTempFolder.clear();
    std::vector<std::string> bases;
    if (auto tmp = GetEnvironmentVariable("TMPDIR")) bases.push_back(*tmp);
    bases.push_back("/tmp");
    bases.push_back(ProgramFolder());
    for (const auto& base : bases) {
        std::string dir = MakeFolderIn(base);
        if (!dir.empty()) {
            gTempFolder = dir;
            break;
        }
    }
    return gTempFolder;
}

void RemovePrivateTempFolder() {
    std::lock_guard lock(gTempMutex);
    if (gTempFolder.empty()) return;
    const int dfd = ::open(gTempFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd >= 0) {
        // On success the stream owns dfd and closedir closes it; only the failing branch closes
        // dfd itself.
        if (DIR* d = ::fdopendir(dfd)) {
            // Names are gathered first, so that nothing is deleted while the folder is being read.
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            // Flag 0 does not remove subfolders; if one exists, the rmdir below fails and the
            // folder stays.
            for (const auto& name : names) ::unlinkat(::dirfd(d), name.c_str(), 0);
            ::closedir(d);
        } else {
            ::close(dfd);
        }
    }
    ::rmdir(gTempFolder.c_str());
    gTempFolder.clear();
}

int CreateExclusiveFile(const std::string& Path, unsigned Mode) {
    if (Path.empty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
}

}  // namespace rec::os
