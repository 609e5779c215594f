// The mail reader's command line, read from the first word to the last. Each
// word is compared with the option words exactly; any other word, and an
// option whose value is missing at the end of the line, is ignored.
//   /?                  show the usage text, then end
//   -showremovableonly  the chooser's drive box hides fixed drives
//   -lang CODE          the language code (the last one wins; a code that is
//                       no short word of letters, digits, "_" and "-" is ignored)
//   -mailbox PATH       open that mailbox file, or search from that folder
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rec::mail {

inline constexpr const char* kMailUsageText = "velmora -showremovableonly -lang en -mailbox mailbox/folder";
inline constexpr const char* kMailUsageCaption = "Usage";

struct TMailCommandLine {
    bool ShowUsage = false;
    bool RemovableOnly = false;
    std::string Language = "en";
    // Every "-mailbox" value, in order.
    std::vector<std::string> Mailboxes;
};

// args: the words after the program name.
TMailCommandLine ParseMailCommandLine(const std::vector<std::string>& args);

// The client type of a mailbox file by its upper-cased extension: ".DBX" 0,
// ".PST" 1, ".MBX" 2, ".BMF" 4, ".EML" 5; nothing for any other.
std::optional<int> ClientTypeOfExtension(const std::string& path);

// The file name of a path: the text after its last "/" (the whole path when
// it has none).
std::string FileNameOf(const std::string& path);

// The extension of the path's file name, upper-cased (from its last "."; ""
// when it has none).
std::string UpperExtension(const std::string& path);

}  // namespace rec::mail
