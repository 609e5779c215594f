#include "mailreader/mail.h"

#include <fstream>

#include "mailreader/mail_log.h"
#include "mailreader/attachment_files.h"

namespace rec::mail {

bool WriteMailFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) {
        AddLogLine("error writing to file: " + path);
        return false;
    }
    return true;
}

std::string Attachment::GetFileName() const { return CleanFileName(Name); }

bool Attachment::SaveTo(const std::string& path) const { return WriteMailFile(path, Data); }

bool Attachment::OpenWithShell() const {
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

bool Mail::SaveHtml(const std::string& path) const { return WriteMailFile(path, HtmlBody); }

}  // namespace rec::mail
