/*
 * Puts message content on disk. SaveTo and SaveHtml hand their bytes to WriteMailFile with the
 * caller's path, while OpenWithShell first gets a temporary copy written and then passes that
 * copy's path to ShellOpen. A failed write is logged and reported as false.
 */
#include "mailreader/mail.h"

#include <fcntl.h>
#include <unistd.h>

#include "mailreader/mail_log.h"
#include "mailreader/attachment_files.h"
#include "mailreader/mail_save.h"
#include "platform/os/file_system.h"

namespace rec::mail {

bool WriteMailFile(const std::string& path, const std::string& bytes) {
    // Never written through a symbolic link planted at the target's name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && os::WriteAll(fd, bytes.data(), bytes.size());
    // A close can report a write error that came late, so it also decides the result.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) {
        AddLogLine("error writing to file: " + path);
        return false;
    }
    return true;
}

std::string Attachment::GetFileName() const { return CleanFileName(Name); }

bool Attachment::SaveTo(const std::string& path) const { return WriteMailFile(path, Data); }

bool Attachment::OpenWithShell() const {
    // Asked for separately so that a missing folder gets its own log line.
    std::string folder = PrivateTempFolder();
    if (folder.empty()) {
        AddLogLine("cannot get temp path");
        return false;
    }
    std::string path = WritePrivateTempFile(Name, Data);
    if (path.empty()) {
        AddLogLine("error writing to file: " + folder + "/" + GetFileName());
        return false;
    }
    return ShellOpen(path);
}

bool Mail::SaveHtml(const std::string& path) const { return WriteMailFile(path, HtmlForSaving(HtmlBody)); }

}  // namespace rec::mail
