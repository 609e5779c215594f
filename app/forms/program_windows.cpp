/*
 * Builds the main window and its dialogs and connects them through callbacks. The constructor
 * creates MainForm first, because later windows take a reference to it, and then fills in the
 * callbacks of MainForm and DriveDialog, most of whose lambdas capture this. The destructor takes
 * down the NTFS hook first and then the windows in a fixed order.
 */
#include "app/forms/program_windows.h"

#include <algorithm>

#include "app/forms/drive_select_form.h"
#include "app/forms/find_form.h"
#include "app/forms/main_form.h"
#include "app/forms/options_form.h"
#include "app/forms/sector_dialogs.h"
#include "app/forms/small_dialogs.h"
#include "app/forms/welcome_forms.h"
#include "app/views/system_info_dialog.h"
#include "engine/dialogs/cluster_dialog.h"
#include "engine/ntfs/ntfs_lost.h"
#include "foundation/debug_box.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

// The NTFS search for lost data asks for its cluster range in the cluster
// window, as the FAT search does.
bool AskNtfsClusterRange(uint64_t& First, uint64_t& Last, uint32_t BytesPerCluster) {
    // Without a cluster window the search goes ahead with the range it was given.
    if (!ClusterDialog) return true;
    // The window's cluster fields are narrower than the search's 64-bit range, so a larger number
    // is capped at UINT32_MAX instead of wrapping to a small one.
    ClusterDialog->StartClus = static_cast<uint32_t>(std::min<uint64_t>(First, UINT32_MAX));
    ClusterDialog->EndClus = static_cast<uint32_t>(std::min<uint64_t>(Last, UINT32_MAX));
    ClusterDialog->BytesPerCluster = static_cast<uint16_t>(std::min<uint32_t>(BytesPerCluster, UINT16_MAX));
    // A cancelled window leaves the caller's First and Last untouched.
    if (!ClusterDialog->Execute()) return false;
    First = ClusterDialog->StartClus;
    Last = ClusterDialog->EndClus;
    return true;
}

}  // namespace

TProgramWindows::TProgramWindows() {
    NtfsClusterRangeAsk = AskNtfsClusterRange;
    MainForm = std::make_unique<TMainForm>();
    DebugLogTime("TAboutDialog", 3);
    About = std::make_unique<TAboutDialog>();
    DebugLogTime("TLanguageDialog", 3);
    Language = std::make_unique<TLanguageDialog>();
    DebugLogTime("TFormExitApp", 3);
    ExitDialog = std::make_unique<TFormExitApp>();
    DebugLogTime("TDriveDlg", 3);
    DriveDialog = std::make_unique<TDriveDlg>(*MainForm);
    DriveInfo = std::make_unique<TDriveInfoDialog>();
    DebugLogTime("TFindDialog", 3);
    FindDialog = std::make_unique<TFindDialog>(*MainForm);
    DebugLogTime("TOptionsDialog", 3);
    OptionsDialog = std::make_unique<TOptionsDialog>();
    // These are borrowed pointers; the unique_ptr members keep ownership. SectorDialog and
    // BadSecDialog are read from DriveDialog, so the list can only be built after it.
    MainForm->OtherForms = {About.get(),       Language.get(),  ExitDialog.get(),
                            DriveDialog.get(), DriveInfo.get(), DriveDialog->SectorDialog,
                            DriveDialog->BadSecDialog, FindDialog.get(), OptionsDialog.get()};
    // One callback serves both forms. With no Options object it returns false before ShowDialog is
    // called.
    const auto runOptions = [this](int Page) {
        return MainForm->Options && OptionsDialog->ShowDialog(*MainForm->Options, Page);
    };
    MainForm->ExecuteOptionsDialog = runOptions;
    DriveDialog->ExecuteOptionsDialog = runOptions;
    MainForm->ExecuteFindDialog = [this](TCustomDrive* Drive) {
        FindDialog->Drive = Drive;
        FindDialog->Execute();
    };
    MainForm->ExecuteDriveDialog = [this](bool ShowFindPanel) { DriveDialog->Execute(ShowFindPanel); };
    StartDialogs = std::make_unique<TStartDialogs>(*MainForm, *DriveDialog);
    MainForm->ShowDriveInfo = [this](TDevice* Device) {
        if (Device) DriveInfo->Execute(*Device);
    };
    MainForm->ShowAbout = [this] {
        ui::PrepareDialogWindow(*About);
        ui::Ui().RunModal(*About);
    };
    MainForm->ExecuteExitDialog = [this] { return ExitDialog->Execute(); };
    MainForm->ShowSystemInfo = [] { ShowSystemInfo(); };
    // Index is written only when the dialog was accepted, so after a cancel the caller keeps its
    // old value.
    MainForm->ExecuteLanguageDialog = [this](int& Index) {
        if (!Language->Execute()) return false;
        Index = Language->SelectedIndex;
        return true;
    };
}

TProgramWindows::~TProgramWindows() {
    // The constructor set this hook outside the object, so destroying one TProgramWindows clears
    // it for any other; keep one at a time.
    NtfsClusterRangeAsk = nullptr;
    // In the order the windows refer to each other: the users of the main window first.
    StartDialogs.reset();
    FindDialog.reset();
    OptionsDialog.reset();
    DriveDialog.reset();
    DriveInfo.reset();
    MainForm.reset();
    About.reset();
    Language.reset();
    ExitDialog.reset();
}

}  // namespace rec
