/*
 * Builds the arguments as separate vector elements, so a mailbox path with spaces or quotes stays
 * one argument and needs no quoting.
 */
#include "engine/model/mail_reader_start.h"

namespace rec {

std::vector<std::string> MailReaderArguments(const std::string& Program, const std::string& MailFile,
                                             bool RemovableOnly, const std::string& Lang) {
    std::vector<std::string> argv{Program};
    if (RemovableOnly) argv.push_back("-showremovableonly");
    argv.insert(argv.end(), {"-lang", Lang});
    if (!MailFile.empty()) argv.insert(argv.end(), {"-mailbox", MailFile});
    return argv;
}

}  // namespace rec
