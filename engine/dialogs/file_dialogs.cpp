/*
 * Carries the settings of a dialog into a request for FileDialogs and the accepted answer back
 * into the same fields. Open and save differ only in the request's kind; both go through Run. The
 * folder chooser sits on top: it keeps its own folder and name, loads them into its save dialog
 * before each run and splits the chosen path afterwards. A cancelled run leaves the earlier choice
 * in place.
 */
#include "engine/dialogs/file_dialogs.h"

#include <algorithm>

#include "engine/dialogs/dialog_texts.h"
#include "foundation/ascii_text.h"

namespace rec {

ui::IFileDialogs* FileDialogs = nullptr;
TDirSelectDialog* DirSelectDialog = nullptr;

namespace {

// The extension of a path's last name, without its dot.
std::string ExtensionOf(const std::string& Path) {
    const size_t slash = Path.rfind('/');
    const size_t dot = Path.rfind('.');
    // A dot before the last slash belongs to a folder: "/r.d/wipe" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return Path.substr(dot + 1);
}

}  // namespace

void TOpenDialogW::SetInitialDir(const std::string& Value) {
    FInitialDir = Value;
    // The size check keeps "/" whole, which would otherwise become empty.
    if (FInitialDir.size() > 1 && FInitialDir.back() == '/') FInitialDir.pop_back();
}

bool TOpenDialogW::Run(ui::TFileDialogRequest::TKind Kind) {
    if (!FileDialogs) return false;
    ui::TFileDialogRequest request;
    request.Kind = Kind;
    request.Title = Title;
    request.InitialDir = FInitialDir;
    request.FileName = FileName;
    request.Filter = Filter;
    request.FilterIndex = FilterIndex;
    request.DefaultExt = DefaultExt;
    request.Options = Options;
    const ui::TFileDialogResult result = FileDialogs->FileDialog(request);
    // Nothing has been written back yet, so a refusal or an empty list keeps the fields as they
    // were.
    if (!result.Accepted || result.Files.empty()) return false;
    Files = result.Files;
    FileName = Files.front();
    FilterIndex = result.FilterIndex;
    // Options outlives the run, so the flag of an earlier choice must go before this name is
    // judged.
    Options &= ~static_cast<unsigned>(ui::ofExtensionDifferent);
    // A name without extension gets the default one from the dialog.
    const std::string extension = ExtensionOf(FileName);
    if (!DefaultExt.empty() && !extension.empty() && !SameText(extension, DefaultExt))
        Options |= ui::ofExtensionDifferent;
    return true;
}

bool TOpenDialogW::Execute() { return Run(ui::TFileDialogRequest::Open); }

bool TSaveDialogW::Execute() { return Run(ui::TFileDialogRequest::Save); }

TDirSelectDialog::TDirSelectDialog() {
    SaveDialogW1.Filter = "All files (*.*)|*.*";
    SaveDialogW1.Options = ui::ofHideReadOnly | ui::ofNoValidate | ui::ofPathMustExist | ui::ofNoTestFileCreate |
                           ui::ofEnableSizing | ui::ofDontAddToRecent;
    SaveDialogW1.Title = "Select Directory...";
}

void TDirSelectDialog::SetDirectory(const std::string& Dir) {
    if (!Dir.empty()) FDirectory = Dir;
}

void TDirSelectDialog::SetFileName(const std::string& Name) {
    if (!Name.empty()) FFileName = Name;
}

bool TDirSelectDialog::Execute() {
    SaveDialogW1.SetInitialDir(FDirectory);
    // Set anew each time, because an accepted run leaves the full path in SaveDialogW1.FileName.
    SaveDialogW1.FileName = FFileName.empty() ? "recovery.dat" : FFileName;
    // Translated at each run, so the texts follow the current language; they replace those of the
    // constructor.
    SaveDialogW1.Title = DialogText("Select Directory...");
    SaveDialogW1.Filter = DialogText("Text files (*.txt)|*.TXT|All files|*.*");
    SaveDialogW1.FilterIndex = 2;
    SaveDialogW1.DefaultExt.clear();
    if (!SaveDialogW1.Execute()) return false;
    const std::string& path = SaveDialogW1.FileName;
    const size_t slash = path.rfind('/');
    // "/media/other/sub/list.txt" splits into "/media/other/sub/" and "list.txt". A path without a
    // slash gives an empty folder.
    FDirectory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    FFileName = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

}  // namespace rec
