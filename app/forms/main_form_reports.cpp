// The main window's report commands: the file list (printed or saved) and
// the wipe of the selected files and folders with its report.
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <optional>

#include "app/forms/file_list_report.h"
#include "app/forms/main_form.h"
#include "engine/devices/device.h"
#include "engine/dialogs/dialog_texts.h"
#include "engine/dialogs/file_dialogs.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/dialogs/wipe_report.h"
#include "engine/model/custom_drive.h"
#include "engine/model/drive_wiping.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/translation.h"

namespace rec {

// Returns false before asking anything when no folder is selected or no drive is open, so both
// callers stop without output. It returns true only after WriteFileListLines has come back; an
// exception from there passes through to the caller.
bool TMainForm::WriteFileList(const std::function<void(const std::string&)>& Out) {
    TCustomDirectory* folder = SelectedFolder();
    if (!folder || !currDrv) return false;
    bool inDeleted = false;
    int depth = 0;
    // Climbs from the selected node through its parents, the node itself included. With B selected
    // under Deleted > A > B it visits B, A and Deleted, and the last sets inDeleted. The depth
    // bound ends the walk after MaxDirDepth + 1 nodes at the latest.
    for (TTreeNode* n = FTreeLeft->Selected(); n && depth <= MaxDirDepth; n = n->GetParent(), ++depth)
        if (n == DeletedNode) inDeleted = true;
    // Any answer but Yes means the selected folder without recursion; the report cannot be
    // cancelled here.
    const bool recursive = MessageBox(TranslateText("Generate full folder structure report (recursive)?"),
                                      TranslateText("Confirm"), MB_YESNO | MB_ICONQUESTION) == IDYES;
    TMainFormDisabled off;
    if (StatusDialog) {
        StatusDialog->UpdateInterval = 500;
        StatusDialog->Start(TranslateText("Generating file list - Please wait..."), "", "", "", "", false, false,
                            false);
        StatusDialog->Show();
    }
    // Closes the status dialog on return and on an exception alike. Being declared after off, it
    // is destroyed first, so the dialog is closed before off ends.
    struct TClose {
        ~TClose() {
            if (StatusDialog) StatusDialog->Close();
        }
    } close;
    WriteFileListLines(Out, *currDrv, *folder, recursive, inDeleted);
    return true;
}

void TMainForm::MenuPrintFileListClick() {
    DebugLog("User selected: Print file list", 1);
    // Checked here as well as in WriteFileList, so that no print dialog appears when there is
    // nothing to list.
    if (!SelectedFolder()) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    // A set ExecutePrintDialog replaces Qt's dialog, and its result counts as the user's answer.
    const bool confirmed = ExecutePrintDialog ? ExecutePrintDialog(printer) : [&] {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!confirmed) return;
    // Lines are gathered in memory first, so printing starts only when the list is complete and
    // WriteFileList has closed its status dialog.
    std::vector<std::string> lines;
    if (!WriteFileList([&lines](const std::string& Line) { lines.push_back(Line); })) return;
    if (!PrintTextLines(printer, lines, TranslateText("$productnameshort$")))
        MessageBox(TranslateText("The file list could not be printed."), "", MB_OK | MB_ICONERROR);
}

void TMainForm::MenuSaveFileListClick() {
    DebugLog("User selected: Save file list", 1);
    if (!SelectedFolder()) return;
    TSaveDialogW dialog;
    dialog.Title = TranslateText("NOTICE: Do NOT save to a drive you wish to recover data from!");
    dialog.Filter = TranslateText("Text files (*.txt)|*.TXT|All files|*.*");
    dialog.FilterIndex = 2;
    dialog.DefaultExt = "TXT";
    dialog.FileName = FileListFileName(ReportClock());
    if (!dialog.Execute()) return;
    // The target is written only after the whole list is collected: an exception while listing
    // leaves a file already at that path untouched.
    std::vector<std::string> lines;
    if (!WriteFileList([&lines](const std::string& Line) { lines.push_back(Line); })) return;
    if (!SaveTextLines(dialog.FileName, lines))
        MessageBox(DialogTextF("Error writing to file %s", dialog.FileName), "", MB_OK | MB_ICONERROR);
}

// Checks the drive, then the focused item, then asks the user; nothing is erased before all three
// have passed.
void TMainForm::Wipe() {
    DebugLogTime("TMainForm.Wipe: entering wipe", 2);
    if (!CurrentDevice || !FocusedItem) return;
    TCustomItem* item = FocusedItem->Data();
    // The item's own drive takes precedence; currDrv serves a row without an item or an item
    // without a drive.
    TCustomDrive* drive = item && item->Drive ? item->Drive : currDrv;
    if (!drive) return;
    const std::string driveRefusal = WipeDriveRefusal(*drive);
    if (!driveRefusal.empty()) {
        DebugLogF(2, "TMainForm.WipeFiles: user selection error: device %s is no local logical device",
                  CurrentDevice->Name);
        MessageBox(driveRefusal, "", MB_OK | MB_ICONERROR);
        return;
    }
    if (item) {
        // Nonzero Flags only cause this log line; the text from WipeItemRefusal decides whether
        // the wipe stops.
        if (item->Flags != 0) DebugLogF(1, "TCustomDrive.Wipe: Cannot wipe deleted or lost file: %s", item->GetName());
        const std::string refusal = WipeItemRefusal(*drive, *item);
        if (!refusal.empty()) {
            MessageBox(refusal, "", MB_OK | MB_ICONINFORMATION);
            return;
        }
    }
    // Only the tree holding the focused row is handed to WipeTreeItems, so rows selected in the
    // other tree are not passed on.
    TTreeView* tree = FocusedItem->treeWidget() == TreeLeftWidget ? FTreeLeft.get() : FTreeRight.get();
    {
        TMainFormDisabled off;
        if (MessageBox(TranslateText(
                           "WARNING: Selected files/folders will be irrecoverable erased. Do you wish to continue?"),
                       "", MB_YESNO | MB_ICONQUESTION) == IDYES) {
            // Stands in when no global report form is set. It is static and keeps its content
            // between wipes, which is why Clear must come before the new head.
            static TWipeform own;
            TWipeform& report = Wipeform ? *Wipeform : own;
            TWipeform* previous = Wipeform;
            // Code that reaches the report through the global finds this same object during the
            // wipe; the former value, possibly null, is put back after Execute.
            Wipeform = &report;
            // Wiping frees the items that rows of both trees still name, until
            // LoadTree rebuilds them: no handler of the trees runs meanwhile.
            std::optional<QSignalBlocker> left(std::in_place, TreeLeftWidget), right(std::in_place, TreeRightWidget);
            DebugLog("TMainForm.Wipe: wipeform.clear", 1);
            report.Clear();
            WriteWipeReportHead(report, *drive);
            report.SetReportFileName(WipeReportFileName(ReportClock()));
            DebugLog("TMainForm.Wipe: drv.WipeTreeItems", 1);
            drive->WipeTreeItems(*tree);
            WriteWipeReportTail(report);
            DebugLog("TMainForm.Wipe: wipeform.Execute", 1);
            // The rows still name freed items while the report is up, so the signal blockers must
            // outlast this call.
            report.Execute();
            Wipeform = previous;
            // Released by hand because the end of the scope comes after LoadTree, which would
            // otherwise fill the trees with their signals still blocked.
            left.reset();
            right.reset();
            DebugLog("TMainForm.Wipe: Loadtree", 1);
            LoadTree();
        }
    }
    DebugLogTime("TMainForm.Wipe: Done", 2);
}

}  // namespace rec
