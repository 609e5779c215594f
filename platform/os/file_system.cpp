/*
 * Turns POSIX calls on paths and descriptors into plain return values, with None, false, -1, 0 or
 * an empty text standing for failure. Nothing is kept between calls, so an answer holds only for
 * the moment it was taken. The mount search relies on the two path helpers: one makes the path
 * absolute, the other steps from parent to parent.
 */
#include "platform/os/file_system.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rec::os {

namespace {

// Works on the text alone: "/a/b/" loses its trailing slash and gives "/a", "/a" gives "/", and a
// bare "a" gives ".". The root is its own parent, so loops that climb must stop at "/" themselves.
std::string ParentOf(const std::string& Path) {
    size_t end = Path.size();
    while (end > 1 && Path[end - 1] == '/') --end;
    const size_t slash = Path.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

std::string Absolute(const std::string& Path) {
    if (!Path.empty() && Path[0] == '/') return Path;
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return "/" + Path;
    std::string cwd(buf);
    return Path.empty() ? cwd : (cwd == "/" ? cwd : cwd + "/") + Path;
}

}  // namespace

TEntryKind EntryKind(const std::string& Path) {
    struct stat st {};
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return TEntryKind::None;
    if (S_ISREG(st.st_mode)) return TEntryKind::File;
    if (S_ISDIR(st.st_mode)) return TEntryKind::Directory;
    return TEntryKind::Other;
}

bool NameTaken(const std::string& Path) {
    struct stat st {};
    return !Path.empty() && ::lstat(Path.c_str(), &st) == 0;
}

bool LastWriteTime(const std::string& Path, time_t& Time) {
    struct stat st {};
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    Time = st.st_mtime;
    return true;
}

int64_t FileSize(const std::string& Path) {
    if (Path.empty()) return -1;
    // Without O_NONBLOCK, opening a named pipe that has no writer would block here.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    int64_t size = -1;
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) size = st.st_size;
    ::close(fd);
    return size;
}

uint64_t DiskFreeBytes(const std::string& Path) {
    struct statvfs vfs {};
    if (Path.empty() || ::statvfs(Path.c_str(), &vfs) != 0) return 0;
    return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

bool WriteAll(int Fd, const void* Buffer, size_t Count) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    size_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(Fd, p + done, Count - done);
        // A signal that arrives before anything was written is no failure; the same bytes are
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadSmallFile(const std::string& Path, size_t MaxBytes) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    char buf[4096];
    // The last read can overshoot the limit by almost a whole buffer, which is why the text is
    // trimmed after the loop.
    while (text.size() < MaxBytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (text.size() > MaxBytes) text.resize(MaxBytes);
    return text;
}

std::string MountRoot(const std::string& Path) {
    std::string dir = Absolute(Path);
    struct stat st {};
    // The nearest part of the path that exists.
    while (dir != "/" && ::stat(dir.c_str(), &st) != 0) dir = ParentOf(dir);
    if (::stat(dir.c_str(), &st) != 0) return "/";
    if (!S_ISDIR(st.st_mode)) dir = ParentOf(dir);
    // ParentOf only cuts text, so links and ".." must be resolved before climbing; otherwise the
    // parent by name need not be the real parent.
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
        dir = real;
        std::free(real);
    }
    // The folder may have changed since the last stat, and its device number is what the climb
    // compares against.
    if (::stat(dir.c_str(), &st) != 0) return "/";
    // Climb while the parent lies on the same device.
    while (dir != "/") {
        const std::string parent = ParentOf(dir);
        struct stat pst {};
        if (::stat(parent.c_str(), &pst) != 0 || pst.st_dev != st.st_dev) break;
        dir = parent;
    }
    return dir == "/" ? dir : dir + "/";
}

}  // namespace rec::os
