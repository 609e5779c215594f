#include "mailreader/mailbox_finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <utility>

#include "mailreader/mail_command_line.h"
#include "mailreader/mail_reader.h"

namespace rec::mail {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool KernelFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case PSTOREFS_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
        case 0x19800202:  // mqueue
        case 0x42494e4d:  // binfmt_misc
            return true;
        default:
            return false;
    }
}

bool VirtualPath(const std::string& folder) {
    for (const char* root : {"/proc", "/sys", "/dev", "/run"}) {
        const size_t n = std::strlen(root);
        if (folder.compare(0, n, root) == 0 && (folder.size() == n || folder[n] == '/')) return true;
    }
    return false;
}

bool IsDotName(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Reads the first line of an open regular file.
bool FirstLineHasFrom(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char buffer[kMboxFirstLine];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (std::memchr(buffer, '\n', got)) break;
    }
    const std::string_view text(buffer, got);
    const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
    return line.find("From") != std::string_view::npos;
}

}  // namespace

struct TMailboxFinder::TVisited {
    std::set<std::pair<dev_t, ino_t>> Folders;
};

bool IsVirtualFolder(const std::string& folder) {
    if (VirtualPath(folder)) return true;
    const int fd = ::open(folder.c_str(), kDirFlags);
    if (fd < 0) return false;
    const bool kernel = KernelFileSystem(fd);
    ::close(fd);
    return kernel;
}

bool LooksLikeMbox(const std::string& path) {
    const int fd = ::open(path.c_str(), kFileFlags);
    if (fd < 0) return false;
    const bool mbox = FirstLineHasFrom(fd);
    ::close(fd);
    return mbox;
}

size_t CountSubfolders(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    size_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsDotName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) ++count;
    }
    ::closedir(dir);
    return count;
}

void TMailboxFinder::Run(const std::string& folder) {
    std::string start = folder;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    if (start.empty() || IsVirtualFolder(start)) return;
    // The start folder is the user's choice: it may be reached through a link.
    const int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    TVisited visited;
    Search(fd, start == "/" ? "" : start, 0, visited);
}

bool TMailboxFinder::Belongs(int dirFd, const char* name) const {
    if (ClientType == kClientNetscape) {
        const int fd = ::openat(dirFd, name, kFileFlags);
        if (fd < 0) return false;
        const bool mbox = FirstLineHasFrom(fd);
        ::close(fd);
        return mbox;
    }
    const std::optional<int> type = ClientTypeOfExtension(name);
    return type && *type == ClientType;
}

// Takes ownership of dirFd.
void TMailboxFinder::Search(int dirFd, const std::string& folder, int depth, TVisited& visited) {
    struct stat self {};
    if (::fstat(dirFd, &self) != 0 || !visited.Folders.emplace(self.st_dev, self.st_ino).second ||
        KernelFileSystem(dirFd)) {
        ::close(dirFd);
        return;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    if (OnFolder) OnFolder(folder.empty() ? "/" : folder);
    if (Cancelled && Cancelled()) {
        ::closedir(dir);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (IsDotName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        if (S_ISDIR(st.st_mode)) {
            if (depth + 1 <= kMaxSearchDepth && !VirtualPath(path)) {
                const int sub = ::openat(::dirfd(dir), entry->d_name, kDirFlags);
                if (sub >= 0) Search(sub, path, depth + 1, visited);
            }
            if (depth == 0 && OnTopFolderDone) OnTopFolderDone();
        } else if (S_ISREG(st.st_mode)) {
            if (Belongs(::dirfd(dir), entry->d_name) && OnFound) OnFound(path);
        }
    }
    ::closedir(dir);
}

}  // namespace rec::mail
