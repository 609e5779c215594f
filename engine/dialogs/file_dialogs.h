// The open and save dialogs and the target-folder chooser. They keep their
// settings between runs and ask through FileDialogs, which the application
// points at its windows and a test at scripted answers. (Message boxes of the
// engine go through foundation/message_box.h.)
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog_types.h"

namespace rec {

// The file dialogs of the engine; null until registered.
extern ui::IFileDialogs* FileDialogs;

class TOpenDialogW {
public:
    virtual ~TOpenDialogW() = default;

    std::string FileName;
    std::string Filter;
    int FilterIndex = 1;
    std::string Title;
    std::string DefaultExt;
    // After OK, ofExtensionDifferent tells whether the name chosen has another
    // extension than DefaultExt.
    unsigned Options = ui::ofHideReadOnly | ui::ofEnableSizing;
    std::vector<std::string> Files;  // every name chosen with multiple selection

    const std::string& InitialDir() const { return FInitialDir; }
    // Stored without one trailing '/', except the root folder.
    void SetInitialDir(const std::string& Value);

    // False when the user cancels or no file dialogs are registered.
    virtual bool Execute();

protected:
    bool Run(ui::TFileDialogRequest::TKind Kind);

private:
    std::string FInitialDir;
};

class TSaveDialogW : public TOpenDialogW {
public:
    bool Execute() override;
};

// Asks for a target folder by the save dialog, with a proposed file name.
class TDirSelectDialog {
public:
    TDirSelectDialog();

    // Both store only a value that is not empty.
    void SetDirectory(const std::string& Dir);
    void SetFileName(const std::string& Name);
    // The folder chosen last (with a trailing '/'), or the one set.
    const std::string& GetDirectory() const { return FDirectory; }
    const std::string& FileName() const { return FFileName; }

    // On OK, Directory becomes the folder of the chosen path and FileName its name.
    bool Execute();

    TSaveDialogW SaveDialogW1;

private:
    std::string FDirectory;
    std::string FFileName;
};

extern TDirSelectDialog* DirSelectDialog;

}  // namespace rec
