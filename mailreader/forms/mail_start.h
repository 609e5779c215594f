// Start-up of the mail reader: the four windows, the command line, the first
// window shown and the language step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mailreader/forms/client_forms.h"
#include "mailreader/forms/mail_controls.h"
#include "mailreader/forms/mail_main_form.h"
#include "mailreader/lang_files.h"

namespace rec::mail {

struct TMailReaderWindows {
    explicit TMailReaderWindows(const std::string& programFolder);

    TLanguage Language;
    TMainForm MainForm;
    TFindMailForm FindMailForm;
    TChooseClientForm ChooseClientForm;
    TDirSelForm DirSelForm;
    // The command line asked the program to end, with this status and, when
    // not empty, this line for stderr.
    bool EndRequested = false;
    int ExitStatus = 0;
    std::string EndMessage;
};

// Reads the command line (the words after the program name) into the
// windows and shows the first one; the windows must exist.
void StartMailReader(TMailReaderWindows& windows, const std::vector<std::string>& args,
                     const std::string& programFolder);

// The program: QApplication, windows, command line, message loop.
int RunMailReader(int argc, char** argv);
// The windows, the command line and the message loop in the running
// application; the run's private temporary folder is removed at the end,
// whichever way the run ends. The program's exit status.
int RunMailReaderWindows(const std::vector<std::string>& args, const std::string& programFolder);

}  // namespace rec::mail
