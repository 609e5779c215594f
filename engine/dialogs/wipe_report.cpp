/*
 * Collects report lines in memory and writes them to a text file the user picks. AddLine and Clear
 * change Lines first and then call their hook, so a window that reads Lines sees the new state; an
 * unset hook is skipped. ButtonSaveReportClick runs the dialog, then SaveReport, which hands Lines
 * to SaveTextLines.
 */
#include "engine/dialogs/wipe_report.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/dialogs/dialog_texts.h"
#include "foundation/debug_box.h"
#include "foundation/message_box.h"
#include "foundation/shell_helpers.h"
#include "platform/os/file_system.h"

namespace rec {

TWipeform* Wipeform = nullptr;

void TWipeform::AddLine(const std::string& Text) {
    Lines.push_back(Text);
    if (OnLineAdded) OnLineAdded(Text);
}

void TWipeform::Clear() {
    Lines.clear();
    if (OnCleared) OnCleared();
}

void TWipeform::Execute() {
    if (OnExecute) OnExecute();
}

bool TWipeform::SaveReport(const std::string& Path) const { return SaveTextLines(Path, Lines); }

bool SaveTextLines(const std::string& Path, const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) {
        text += line;
        text += "\r\n";
    }
    // O_TRUNC empties an existing file here, so a write that fails later leaves it empty or
    // partial.
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = os::WriteAll(fd, text.data(), text.size());
    // close comes first so the descriptor is released after a failed write too; its own error also
    // counts as a failed save.
    return ::close(fd) == 0 && ok;
}

void TWipeform::ButtonSaveReportClick() {
    SaveDialogW1.Title = DialogText("NOTICE: Do NOT save to a drive you wish to recover data from!");
    SaveDialogW1.Filter = DialogText("Text files (*.txt)|*.TXT|All files|*.*");
    SaveDialogW1.DefaultExt = "TXT";
    SaveDialogW1.FileName = ReportFileName;
    SaveDialogW1.SetInitialDir(GetSpecialFolderPath(nullptr, CSIDL_PERSONAL));
    if (!SaveDialogW1.Execute()) return;
    if (OnEnabled) OnEnabled(false);
    const bool saved = SaveReport(SaveDialogW1.FileName);
    if (OnEnabled) OnEnabled(true);
    if (!saved) {
        DebugLogF(1, "TWipeform.ButtonSaveReportClick: the report could not be written to %s", SaveDialogW1.FileName);
        MessageBox(DialogTextF("Error writing to file %s", SaveDialogW1.FileName), "", MB_OK | MB_ICONERROR);
    }
}

}  // namespace rec
