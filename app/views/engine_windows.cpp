/*
 * Points the engine's global dialog pointers at the member windows on construction and clears them
 * on destruction. Engine code reaches the dialogs through those globals, so this object has to
 * exist while an operation runs.
 */
#include "app/views/engine_windows.h"

#include "platform/ui/ui_seam.h"

namespace rec {

TEngineWindows::TEngineWindows() {
    StatusDialog = &Status;
    RetryAbortIgnoreDlg = &RetryAbortIgnore;
    InputForm = &Input;
    ClusterDialog = &Cluster;
    DirSelectDialog = &DirSelect;
    FATSelectDialog = &FATSelect;
    SecDlgCD = &SecDlgCDWindow;
    Wipeform = &Wipe;
    FileDialogs = &ui::CurrentFileDialogs();
}

TEngineWindows::~TEngineWindows() {
    // A global is cleared when it still points at this object's member; one redirected elsewhere
    // in the meantime keeps its new target.
    if (StatusDialog == &Status) StatusDialog = nullptr;
    if (RetryAbortIgnoreDlg == &RetryAbortIgnore) RetryAbortIgnoreDlg = nullptr;
    if (InputForm == &Input) InputForm = nullptr;
    if (ClusterDialog == &Cluster) ClusterDialog = nullptr;
    if (DirSelectDialog == &DirSelect) DirSelectDialog = nullptr;
    if (FATSelectDialog == &FATSelect) FATSelectDialog = nullptr;
    if (SecDlgCD == &SecDlgCDWindow) SecDlgCD = nullptr;
    if (Wipeform == &Wipe) Wipeform = nullptr;
    if (FileDialogs == &ui::CurrentFileDialogs()) FileDialogs = nullptr;
}

}  // namespace rec
