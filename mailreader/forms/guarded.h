// Every handler of the mail reader's windows runs through Guarded: an error
// that leaves a reader (a damaged DBX file, a failed allocation) is written to
// the activity log instead of ending the program.
#pragma once

#include <exception>
#include <string>

#include "mailreader/dbx_file.h"
#include "mailreader/mail_log.h"

namespace rec::mail {

template <typename F>
void Guarded(F&& handler) {
    try {
        handler();
    } catch (const DbxException& e) {
        AddLogLine(std::string("Error: ") + e.what());
    } catch (const std::exception& e) {
        AddLogLine(std::string("Error: ") + e.what());
    }
}

}  // namespace rec::mail
