/*
 * Turns an attachment name and its bytes into a file of the private folder, and hands paths to the
 * desktop. WritePrivateTempFile joins the folder with what CleanFileName leaves of the name, so
 * the name adds a single path component; a failure comes back as an empty string. ShellOpen first
 * looks for a handler, which the whole process shares under one mutex.
 */
#include "mailreader/attachment_files.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/os/process.h"
#include "platform/os/temp_folder.h"

namespace rec::mail {

std::string PrivateTempFolder() { return os::PrivateTempFolder(); }

std::string CleanFileName(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    std::string clean;
    for (char c : name) {
        if (c != '\0') clean.push_back(c);
    }
    if (clean.size() > 255) {
        clean.resize(255);
        // Do not leave half of a UTF-8 sequence at the end.
        while (!clean.empty() && (static_cast<unsigned char>(clean.back()) & 0xC0) == 0x80) clean.pop_back();
        if (!clean.empty() && static_cast<unsigned char>(clean.back()) >= 0xC0) clean.pop_back();
    }
    // Tested after the NUL bytes are gone, because a dot, a NUL and a dot become ".." only then.
    if (clean == "." || clean == "..") clean.clear();
    return clean;
}

std::string WritePrivateTempFile(std::string_view name, std::string_view data) {
    std::string folder = PrivateTempFolder();
    std::string clean = CleanFileName(name);
    if (folder.empty() || clean.empty()) return std::string();
    std::string path = folder + "/" + clean;
    // Exclusive creation fails on a name that exists, so the earlier file has to go first.
    unlink(path.c_str());
    int fd = os::CreateExclusiveFile(path, 0600);
    if (fd < 0) return std::string();
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // close can report a write error late, so its result also decides whether the file is kept.
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(path.c_str());
        return std::string();
    }
    return path;
}

namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<bool(const std::string&)>& Handler() {
    static std::function<bool(const std::string&)> handler;
    return handler;
}

}  // namespace

void SetShellOpenHandler(std::function<bool(const std::string&)> handler) {
    std::lock_guard lock(HandlerMutex());
    Handler() = std::move(handler);
}

bool ShellOpen(const std::string& path) {
    {
        std::lock_guard lock(HandlerMutex());
        // Runs with the mutex held, so a handler must not call ShellOpen or SetShellOpenHandler
        // itself.
        if (Handler()) return Handler()(path);
    }
    return os::OpenWithDesktop(path);
}

}  // namespace rec::mail
