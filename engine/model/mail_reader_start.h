// The argument vector that hands a saved mail store to the mail reader.
#pragma once

#include <string>
#include <vector>

namespace rec {

// Program, then "-showremovableonly" when RemovableOnly, "-lang" Lang and
// "-mailbox" MailFile (unless it is empty: the reader then asks for one), each
// one argument.
std::vector<std::string> MailReaderArguments(const std::string& Program, const std::string& MailFile,
                                             bool RemovableOnly, const std::string& Lang);

}  // namespace rec
