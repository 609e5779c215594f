// The wipe report: the lines a wipe run writes, the file name proposed for
// saving them, and the save itself. The application shows it in its window
// (through the hooks); without a window the lines are only kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/dialogs/file_dialogs.h"

namespace rec {

class TWipeform {
public:
    void AddLine(const std::string& Text);
    void Clear();
    void SetReportFileName(const std::string& Name) { ReportFileName = Name; }
    // Shows the report modally (nothing without a window).
    void Execute();
    // Asks for a file and saves the report there.
    void ButtonSaveReportClick();
    // Every line, each ending with CR LF; False when the file could not be written.
    bool SaveReport(const std::string& Path) const;

    std::vector<std::string> Lines;
    std::string ReportFileName;
    TSaveDialogW SaveDialogW1;

    // The window's side: a line appended, the report emptied, the modal show,
    // and the switch around a save.
    std::function<void(const std::string& Line)> OnLineAdded;
    std::function<void()> OnCleared;
    std::function<void()> OnExecute;
    std::function<void(bool Enabled)> OnEnabled;
};

// Lines, each ending with CR LF, into the file Path (made or emptied, never
// through a link); False when it could not be written.
bool SaveTextLines(const std::string& Path, const std::vector<std::string>& Lines);

// The program's wipe report; null until the start-up (or a test) makes one.
extern TWipeform* Wipeform;

}  // namespace rec
