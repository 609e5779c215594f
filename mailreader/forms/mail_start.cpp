/*
 * Takes the mail reader from a command line to the message loop and back to an exit status.
 * RunMailReader checks for a display, creates the QApplication and hands the words on;
 * RunMailReaderWindows builds the four windows, lets StartMailReader apply the words to them, and
 * then either returns the recorded status or runs the loop. TMailReaderWindows carries the state
 * between these steps: StartMailReader reports through EndRequested, ExitStatus and EndMessage
 * instead of ending the program itself.
 */
#include "mailreader/forms/mail_start.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "mailreader/mail_command_line.h"
#include "mailreader/mail_reader.h"
#include "mailreader/mailbox_finder.h"
#include "platform/os/environment.h"
#include "platform/os/file_system.h"
#include "platform/os/temp_folder.h"
#include "platform/ui/ui_seam.h"

namespace rec::mail {

// Members are built in declaration order, so MainForm exists when the search and chooser windows
// receive it. The links back from MainForm are set in the body, because their targets do not exist
// while MainForm is being built. They point into this same object, which must therefore stay in
// place.
TMailReaderWindows::TMailReaderWindows(const std::string& programFolder)
    : FindMailForm(MainForm), ChooseClientForm(MainForm, FindMailForm, programFolder) {
    MainForm.ChooseClientForm = &ChooseClientForm;
    MainForm.DirSelForm = &DirSelForm;
}

// Neither the usage box nor a refused file returns early: the remaining words are still applied
// and windows may be shown. The caller has to look at EndRequested before it enters the message
// loop.
void StartMailReader(TMailReaderWindows& w, const std::vector<std::string>& args, const std::string& programFolder) {
    const TMailCommandLine line = ParseMailCommandLine(args);
    w.MainForm.SetLanguage("en");
    if (line.ShowUsage) {
        ui::Ui().MessageBox(kMailUsageText, kMailUsageCaption, ui::mbOK, ui::TMsgDlgType::mtNone);
        w.EndRequested = true;
    }
    // Kinds.Fixed is read again below, where it decides whether the chooser starts in the home
    // folder or with an empty list.
    if (line.RemovableOnly) {
        w.ChooseClientForm.DriveComboBox1->Kinds.Fixed = false;
        w.ChooseClientForm.DriveComboBox1->BuildList();
    }
    w.MainForm.SetLanguage(line.Language);
    for (const std::string& path : line.Mailboxes) {
        w.MainForm.AddMailboxFile(path);
        // A folder, a FIFO or a missing path takes the else branch, so the content test below
        // reads from files only.
        if (os::EntryKind(path) == os::TEntryKind::File) {
            // Mozilla-family mailbox files have no extension of their own.
            std::optional<int> type = ClientTypeOfExtension(path);
            if (!type && LooksLikeMbox(path)) type = kClientNetscape;
            if (!type) {
                // One refused file ends the whole run even when another path opened. The loop goes
                // on, so EndMessage names the last refused file.
                w.EndRequested = true;
                w.ExitStatus = 1;
                w.EndMessage = "velmora: " + path +
                               " is no mailbox file (no known extension, and its first line names no sender)";
                continue;
            }
            w.MainForm.SetClientType(*type);
            w.MainForm.SetDirectMode(true);
            w.MainForm.show();
            w.MainForm.FillFolderTree();
        } else {
            w.ChooseClientForm.SetStartDirectory(path);
            // The start folder was fixed by the command line, so both lists that could change it
            // are locked.
            w.ChooseClientForm.DriveComboBox1->setEnabled(false);
            w.ChooseClientForm.DirectoryListBoxEx1->setEnabled(false);
            PaintSilver(*w.ChooseClientForm.DriveComboBox1);
            PaintSilver(*w.ChooseClientForm.DirectoryListBoxEx1);
            w.ChooseClientForm.show();
        }
    }
    if (line.Mailboxes.empty()) {
        if (w.ChooseClientForm.DriveComboBox1->Kinds.Fixed) {
            const std::string home = os::HomeFolder();
            if (!home.empty()) {
                w.ChooseClientForm.DriveComboBox1->SelectDriveOf(home);
                w.ChooseClientForm.SetStartDirectory(home);
            }
        } else {
            w.ChooseClientForm.DirectoryListBoxEx1->ClearList();
        }
        w.ChooseClientForm.show();
    }
    // Loading comes last and applies to all four windows, including those already shown above.
    w.Language.Load(programFolder, w.MainForm.GetLanguage());
    w.MainForm.ApplyLanguage(w.Language);
    w.ChooseClientForm.ApplyLanguage(w.Language);
    w.FindMailForm.ApplyLanguage(w.Language);
    w.DirSelForm.ApplyLanguage(w.Language);
}

namespace {

// VELMORA_SCREENSHOT=FILE: once the window is up, selects the first folder
// that lists messages and its first message, saves the mail window as a PNG
// and ends.
void StartScreenshotRun(TMainForm& form) {
    const char* png = std::getenv("VELMORA_SCREENSHOT");
    if (!png || !*png) return;
    const QString target = QString::fromLocal8Bit(png);
    // With form as the context object, Qt drops the timer if the form is destroyed first. The
    // target is captured by value because this function has returned when the timer fires.
    QTimer::singleShot(200, &form, [&form, target] {
        QTreeWidgetItemIterator it(form.TreeViewFolders);
        // Selecting a folder fills the message list, so the count tells whether to stop. If no
        // folder has messages, the list stays empty and the run exits with 1.
        for (; *it; ++it) {
            form.TreeViewFolders->setCurrentItem(*it);
            if (form.ListViewMessages->topLevelItemCount() > 0) break;
        }
        if (form.ListViewMessages->topLevelItemCount() > 0)
            form.ListViewMessages->setCurrentItem(form.ListViewMessages->topLevelItem(0));
        // Lets pending selection and paint events run, so that the picture shows the chosen
        // message.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const bool ok = form.ListViewMessages->topLevelItemCount() > 0 && form.grab().save(target, "PNG");
        if (!ok) std::fprintf(stderr, "velmora: the screenshot run failed\n");
        QApplication::exit(ok ? 0 : 1);
    });
}

}  // namespace

int RunMailReader(int argc, char** argv) {
    // This has to come before QApplication, whose constructor aborts the process when it cannot
    // reach a display.
    if (!os::HasDisplay()) {
        std::fputs("velmora: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return RunMailReaderWindows(args, os::ProgramFolder());
}

int RunMailReaderWindows(const std::vector<std::string>& args, const std::string& programFolder) {
    // Attachments opened during the run leave nothing behind.
    struct TTempFolderCleanup {
        ~TTempFolderCleanup() { os::RemovePrivateTempFolder(); }
    } cleanup;
    try {
        TMailReaderWindows windows(programFolder);
        StartMailReader(windows, args, programFolder);
        if (windows.EndRequested) {
            if (!windows.EndMessage.empty()) std::fprintf(stderr, "%s\n", windows.EndMessage.c_str());
            return windows.ExitStatus;
        }
        StartScreenshotRun(windows.MainForm);
        return QApplication::exec();
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the windows when this box appears; the QApplication
        // still exists.
        ui::Ui().MessageBox(e.what(), "Error", ui::mbOK, ui::TMsgDlgType::mtError);
        return 1;
    }
}

}  // namespace rec::mail
