/*
 * Turns the argument words into a TMailCommandLine in one pass and derives a client type from a
 * mailbox path. The path helpers work on text alone and touch no file, so a path need not exist.
 */
#include "mailreader/mail_command_line.h"

#include "mailreader/lang_files.h"
#include "mailreader/mail_reader.h"

namespace rec::mail {

TMailCommandLine ParseMailCommandLine(const std::vector<std::string>& args) {
    TMailCommandLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool hasValue = i + 1 < args.size();
        if (word == "/?") {
            line.ShowUsage = true;
        } else if (word == "-showremovableonly") {
            line.RemovableOnly = true;
        } else if (word == "-lang" && hasValue) {
            if (IsLanguageCode(args[i + 1])) line.Language = args[i + 1];
            // The value is consumed even when refused: in "-lang /?" the second word does not ask
            // for the usage text.
            ++i;
        } else if (word == "-mailbox" && hasValue) {
            line.Mailboxes.push_back(args[++i]);
        }
    }
    return line;
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UpperExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/m.dbx/noext" has its dot at 2 and its
    // slash at 6, so the result is empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

std::optional<int> ClientTypeOfExtension(const std::string& path) {
    const std::string ext = UpperExtension(path);
    if (ext == ".DBX") return kClientOutlookExpress;
    if (ext == ".PST") return kClientOutlook;
    if (ext == ".MBX") return kClientEudora;
    if (ext == ".BMF") return kClientBecky;
    if (ext == ".EML") return kClientLiveMail;
    return std::nullopt;
}

}  // namespace rec::mail
