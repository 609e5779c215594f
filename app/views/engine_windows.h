// The engine's dialogs as the program's windows: made once at start-up,
// registered in the engine's globals for the run and taken back at the end.
// Message boxes of the code without windows are shown through the UI seam
// meanwhile.
#pragma once

#include "app/views/cluster_window.h"
#include "app/views/fat_select_window.h"
#include "app/views/input_form_window.h"
#include "app/views/message_boxes.h"
#include "app/views/retry_abort_ignore_window.h"
#include "app/views/sec_dlg_cd_window.h"
#include "app/views/status_dialog_window.h"
#include "app/views/wipe_report_window.h"
#include "engine/dialogs/file_dialogs.h"
#include "engine/dialogs/status_dialog.h"

namespace rec {

class TEngineWindows {
public:
    TEngineWindows();
    ~TEngineWindows();
    TEngineWindows(const TEngineWindows&) = delete;
    TEngineWindows& operator=(const TEngineWindows&) = delete;

    TUiMessageBoxes MessageBoxes;
    TStatusDialog Status;
    TStatusDialogWindow StatusWindow{Status};
    TRetryAbortIgnoreWindow RetryAbortIgnore;
    TInputFormWindow Input;
    TClusterWindow Cluster;
    TDirSelectDialog DirSelect;
    TFATSelectWindow FATSelect;
    TSecDlgCDWindow SecDlgCDWindow;
    TWipeform Wipe;
    TWipeReportWindow WipeWindow{Wipe};
};

}  // namespace rec
