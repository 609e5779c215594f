/*
 * Walks a folder tree depth first and reports the files that belong to the chosen mail client. Run
 * opens the start folder and hands its descriptor to Search, which calls itself for subfolders and
 * passes one TVisited along, so a folder reached twice is read once. Belongs decides by content
 * for Netscape and by file extension for the other clients. Progress, results and cancelling go
 * through optional callbacks, each tested before it is called.
 */
#include "mailreader/mailbox_finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "mailreader/mail_command_line.h"
#include "mailreader/mail_reader.h"
#include "mailreader/system_mounts.h"

namespace rec::mail {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool IsDotName(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Reads the first line of an open regular file.
bool FirstLineHasFrom(int fd) {
    struct stat st {};
    // The type is checked on the open descriptor, so it describes the very file that is read next.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char buffer[kMboxFirstLine];
    size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until a newline, the end, an error
    // or a full buffer. A longer first line is judged by its first kMboxFirstLine bytes.
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (std::memchr(buffer, '\n', got)) break;
    }
    const std::string_view text(buffer, got);
    const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
    // "From" may stand anywhere in the line, in exactly this case. An empty file gives an empty
    // line and so false.
    return line.find("From") != std::string_view::npos;
}

}  // namespace

struct TMailboxFinder::TVisited {
    // Device and inode together identify a folder whatever path led to it, which also ends loops
    // made by bind mounts.
    std::set<std::pair<dev_t, ino_t>> Folders;
    TSystemMounts Mounts;
};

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
    // On success dir owns fd and closedir releases it; only a failure here leaves fd to be closed
    // by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    size_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsDotName(entry->d_name)) continue;
        struct stat st {};
        // Links are not followed, so a link to a folder is not counted.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) ++count;
    }
    ::closedir(dir);
    return count;
}

void TMailboxFinder::Run(const std::string& folder) {
    std::string start = folder;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    if (start.empty()) return;
    // The start folder is the user's choice: it may be reached through a link.
    const int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    TVisited visited;
    visited.Mounts = MountInfo ? TSystemMounts(*MountInfo) : TSystemMounts::OfThisSystem();
    // The root is passed as "" because Search joins with "/": this gives "/home", not "//home".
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
    // The folder is recorded before it is read, so a second arrival, even from inside its own
    // subtree, stops here.
    if (::fstat(dirFd, &self) != 0 || !visited.Folders.emplace(self.st_dev, self.st_ino).second) {
        ::close(dirFd);
        return;
    }
    if (visited.Mounts.IsSystemDevice(self.st_dev)) {
        // Nothing of a system mount is read; the volumes mounted below it are
        // searched as they are reached.
        ::close(dirFd);
        // The mount table names real paths; the start folder may be a link.
        std::string here = folder.empty() ? "/" : folder;
        if (char* real = ::realpath(here.c_str(), nullptr)) {
            here = real;
            std::free(real);
        }
        for (const std::string& point : visited.Mounts.MountsReachedBelow(here)) {
            // The descriptor of this folder is already closed, so returning leaks nothing.
            if (Cancelled && Cancelled()) return;
            const int sub = ::open(point.c_str(), kDirFlags);
            if (sub >= 0) Search(sub, point, depth + 1, visited);
        }
        return;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    if (OnFolder) OnFolder(folder.empty() ? "/" : folder);
    // Polled once per folder, after OnFolder and before any entry is read.
    if (Cancelled && Cancelled()) {
        ::closedir(dir);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (IsDotName(entry->d_name)) continue;
        struct stat st {};
        // An entry may vanish between readdir and this call; it is then skipped.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        if (S_ISDIR(st.st_mode)) {
            // The start folder has depth 0, so folders at depth kMaxSearchDepth are still read but
            // their subfolders are not entered.
            if (depth + 1 <= kMaxSearchDepth) {
                // Opening relative to the folder being read keeps this correct even if a parent is
                // renamed meanwhile.
                const int sub = ::openat(::dirfd(dir), entry->d_name, kDirFlags);
                if (sub >= 0) Search(sub, path, depth + 1, visited);
            }
            // Called for each direct subfolder of the start, even one that could not be opened.
            // CountSubfolders counts by the same test, so its result can serve as the total for
            // progress.
            if (depth == 0 && OnTopFolderDone) OnTopFolderDone();
        } else if (S_ISREG(st.st_mode)) {
            if (Belongs(::dirfd(dir), entry->d_name) && OnFound) OnFound(path);
        }
    }
    ::closedir(dir);
}

}  // namespace rec::mail
