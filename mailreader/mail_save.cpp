#include "mailreader/mail_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "mailreader/html_to_rtf.h"
#include "mailreader/mail.h"
#include "mailreader/mail_log.h"
#include "platform/os/file_system.h"

namespace rec::mail {

std::string SavedMailName(int n, bool html) {
    char name[32];
    std::snprintf(name, sizeof name, html ? "Email%03d.html" : "Email%03d.rtf", n);
    return name;
}

std::string SaveNumberedMail(const std::string& folder, bool html, std::string_view bytes) {
    for (int n = 1; n <= kMaxSavedMailNumber; ++n) {
        const std::string path = folder + "/" + SavedMailName(n, html);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            AddLogLine("error writing to file: " + path);
            return "";
        }
        const bool written = os::WriteAll(fd, bytes.data(), bytes.size());
        const bool closed = ::close(fd) == 0;
        if (written && closed) return path;
        ::unlink(path.c_str());
        AddLogLine("error writing to file: " + path);
        return "";
    }
    AddLogLine("error writing to file: " + folder + "/" + SavedMailName(kMaxSavedMailNumber, html));
    return "";
}

std::string AttachmentTargetPath(const std::string& folder, const Attachment& attachment) {
    const std::string name = attachment.GetFileName();
    if (name.empty()) return "";
    return (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
}

std::string PlainTextToRtf(std::string_view text) {
    THtmlRichText rich;
    rich.Text.reserve(text.size());
    for (char c : text)
        if (c != '\r') rich.Text.push_back(c);
    return RichTextToRtf(rich);
}

}  // namespace rec::mail
