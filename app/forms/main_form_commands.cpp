// The main window's commands: the modes that switch them, opening drives
// and image files, viewing, saving and the searches.
#include "app/forms/main_form.h"

#include <malloc.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/forms/drive_select_form.h"
#include "app/forms/main_form_helpers.h"
#include "app/views/system_info_dialog.h"
#include "app/views/translate_widgets.h"
#include "app/views/viewer_dialog.h"
#include "engine/devices/device.h"
#include "engine/devices/device_list.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/model/custom_drive.h"
#include "engine/model/custom_item.h"
#include "engine/model/mail_reader_start.h"
#include "engine/model/save_target.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/raw/raw_drive.h"
#include "foundation/file_version.h"
#include "foundation/format.h"
#include "foundation/ini_registry_file.h"
#include "foundation/options.h"
#include "foundation/path_helpers.h"
#include "foundation/program_files.h"
#include "foundation/shell_helpers.h"
#include "platform/os/process.h"
#include "platform/ui/ui_seam.h"

namespace rec {

using namespace main_form;

// ---- modes and commands ----

void TMainForm::Enable(const char* Name, bool Value) {
    // A name that yields no action is passed over in silence, so a misspelt name in one of the
    // lists below shows only as a command that never switches.
    if (QAction* a = Action(Name)) a->setEnabled(Value);
}

// Works by subtraction: everything in four menus goes off, then what the mode allows comes back
// on. 1 means no drive, 2 an open drive; any other value leaves just the commands that need no
// drive. Commands that hang on a selection stay off until UpdateCommands runs.
void TMainForm::SetMode(int AMode) {
    Mode = AMode;
    // Every item below the top level, except in the Help, View and Arrange menus.
    std::vector<QMenu*> menus = {MainMenu("MenuObject"), MainMenu("MenuEdit"), MainMenu("MenuInfo"),
                                 MainMenu("MenuTools")};
    // Walked by index because submenus are appended during the loop, which would invalidate
    // iterators. The inner loop is unaffected: actions() returns a list by value.
    for (size_t i = 0; i < menus.size(); ++i)
        for (QAction* a : menus[i]->actions()) {
            // A submenu is queued for its own pass, and its entry in the parent menu is then
            // disabled like any other item.
            if (a->menu()) menus.push_back(a->menu());
            if (!a->isSeparator()) a->setEnabled(false);
        }
    // These work without a drive, so each mode has them.
    for (const char* n : {"MenuExit", "MenuOpenDrive", "MenuOpenImage", "MenuOptions", "MenuSystemInfo"})
        Enable(n, true);
    // The walk disables submenu entries too. This one is enabled again so that the submenu can be
    // opened, even while the items in it are off.
    MainMenu("MenuViewAs")->menuAction()->setEnabled(true);
    // Commands for the drive as a whole: they follow the mode, not the selection.
    static const char* const driveCommands[] = {"MenuSelectAll", "MenuInvertSelection", "MenuFindLostData",
                                                "MenuDriveInfo", "MenuFind",           "MenuSaveFileList",
                                                "MenuPrintFileList"};
    if (Mode == 1) {
        Notebook1->setCurrentWidget(DummyPage);
        for (const char* n : {"UpFolderCommand", "PopupWipe"}) Enable(n, false);
        for (const char* n : driveCommands) Enable(n, false);
        // Drops the drive name that OpenSelectedDrive put before the caption.
        setWindowTitle(Q(CaptionText));
    } else if (Mode == 2) {
        Notebook1->setCurrentWidget(BrowserPage);
        for (const char* n : driveCommands) Enable(n, true);
    }
}

// Starts with all selection commands off and adds them in steps: any selection allows saving and
// wiping, exactly one row in the focused tree allows renaming and properties, and a file there
// allows the views. With three files selected in the list, saving is on while renaming and viewing
// are off.
void TMainForm::UpdateCommands() {
    static const char* const selectionCommands[] = {
        "PopupSaveTo",     "PopupSaveAndView", "PopupViewAsText", "PopupViewAsHex", "PopupView",
        "PopupProperties", "PopupRename",      "PopupWipe",       "MenuSaveTo",     "MenuRename",
        "MenuProperties",  "MenuViewAsHex",    "MenuViewAsText",  "MenuViewAsFile", "MenuSaveAndView"};
    for (const char* n : selectionCommands) Enable(n, false);
    const bool leftSelection = !TreeLeftWidget->selectedItems().isEmpty();
    const bool rightSelection = !TreeRightWidget->selectedItems().isEmpty();
    Enable("UpFolderCommand", false);
    // Called before the early return, so the listener also hears that the selection has gone. It
    // runs at each update, even if the answer is the same as before.
    if (SaveSelectionChanged) SaveSelectionChanged(leftSelection || rightSelection);
    if (!leftSelection && !rightSelection) return;
    for (const char* n : {"PopupSaveTo", "MenuSaveTo"}) Enable(n, true);
    // Nothing on a CD-ROM can be wiped.
    Enable("PopupWipe", !(CurrentDevice && CurrentDevice->DeviceType == 5));
    if (leftSelection) {
        QTreeWidgetItem* focused = TreeLeftWidget->currentItem();
        // A top node has no parent, so there is nowhere to go up from it.
        Enable("UpFolderCommand", focused && focused->parent());
    }
    // Counts only the tree that holds the focused item. One folder selected on the left and three
    // rows on the right give 1 or 3, depending on where the focus is, never 4.
    if (FocusedItem && FocusedItem->treeWidget() && FocusedItem->treeWidget()->selectedItems().size() == 1) {
        for (const char* n : {"MenuProperties", "MenuRename", "PopupProperties", "PopupRename"}) Enable(n, true);
        // AsFile gives null for an item that is not a file, and such an item has no content to
        // view.
        if (FocusedItem->Data() && FocusedItem->Data()->AsFile())
            for (const char* n : {"MenuViewAsFile", "MenuViewAsText", "MenuViewAsHex", "MenuSaveAndView", "PopupView",
                                  "PopupViewAsText", "PopupViewAsHex", "PopupSaveAndView"})
                Enable(n, true);
    }
}

void TMainForm::TimerTick() {
    const struct mallinfo2 m = mallinfo2();
    // Bytes in use in ordinary heap blocks plus those in blocks mapped on their own. This is what
    // malloc has handed out, not the whole size of the process.
    const uint64_t bytes = m.uordblks + m.hblkhd;
    // The division drops the remainder: 52428800 bytes show as 50 MB, 1048575 bytes as 0 MB.
    StatusPanels[2]->setText(Q(Format(Tr("Memory usage: %D Bytes") + " / %d MB", bytes, bytes / 1048576)));
}

// ---- drives ----

void TMainForm::CloseDrive() {
    // Only the window's pointers are dropped; the drive stays in DriveList and can be opened
    // again. The top nodes have to be reset along with the trees, as they would otherwise point to
    // rows that are gone.
    ClearTrees();
    currDrv = nullptr;
    CurrentDevice = nullptr;
    RootNode = DeletedNode = LostNode = OtherLostNode = SearchedNode = nullptr;
}

void TMainForm::ClearDriveLists() {
    CloseDrive();
    SetMode(1);
    // Drives go before devices, because each drive holds a pointer to its device.
    if (DriveList) DriveList->Clear();
    if (DeviceList) DeviceList->Clear();
}

// False means only that the user cancelled; a scan that finds nothing still answers True. After a
// cancel the lists keep what was found up to then.
bool TMainForm::ScanDevicesAndDrives() {
    ClearDriveLists();
    if (StatusDialog) {
        StatusDialog->Start(Tr("Scanning devices"), "", Tr("Please wait..."), "", "", false, false, false);
        StatusDialog->Show();
    }
    // Gives the status dialog a chance to draw itself before detection starts.
    ProcessMessages();
    DeviceList->DetectDevices(StatusDialog != nullptr);
    bool cancelled = StatusDialog && StatusDialog->Cancelled;
    // A cancel during device detection skips the search for drives altogether; one during the loop
    // ends it before the next device.
    if (!cancelled) {
        for (int i = 0; i < DeviceList->Count(); ++i) {
            TDevice* d = DeviceList->Items(i);
            if (StatusDialog) {
                StatusDialog->SetTexts(Tr("Scanning drives"),
                                       FormatUntrusted(Tr("On device: %s"), "On device: %s", d->Name), "", "", "");
            }
            ProcessMessages();
            // Read after ProcessMessages, which is what lets a click on Cancel arrive during the
            // loop.
            if (StatusDialog && StatusDialog->Cancelled) {
                cancelled = true;
                break;
            }
            // A device without this flag stays in the device list, but no drives are looked for on
            // it.
            if (d->AutoDetectDrives) DriveList->DetectDrives(d);
        }
        DriveList->dump();
    }
    // Reached after a cancel as well, so the dialog does not stay open.
    if (StatusDialog) StatusDialog->Close();
    return !cancelled;
}

void TMainForm::MenuDriveClick() {
    DebugLog("User selected: Open Drive", 1);
    if (FirstDriveScan) {
        // Cleared before the scan runs, so a cancelled scan is not repeated at the next click;
        // that click goes on with the lists as they are.
        FirstDriveScan = false;
        if (!ScanDevicesAndDrives()) {
            raise();
            setEnabled(true);
            return;
        }
    }
    if (ExecuteDriveDialog) {
        // Nothing in this method enables the window again on this path, so that falls to whoever
        // provides ExecuteDriveDialog.
        setEnabled(false);
        // The wizard keeps the drive dialog without its lost-drive panel.
        ExecuteDriveDialog(!(WizardRunning && WizardRunning()));
        return;
    }
    // Without the drive selection dialog: the drives of the list in a plain choice.
    QDialog dialog;
    dialog.setObjectName("DriveChoice");
    dialog.setWindowTitle(Q(Tr("Select drive")));
    auto* list = new QListWidget(&dialog);
    list->setObjectName("DriveChoiceList");
    for (int i = 0; i < DriveList->Count(); ++i) {
        TCustomDrive* d = DriveList->Items(i);
        // A device not in the list gives a negative index, and the drive is then shown with an
        // empty device description.
        const int device = DeviceList->IndexOf(d->Device);
        auto* item = new QListWidgetItem(
            Q(FormatUntrusted(Tr("%s   on %s"), "%s   on %s", d->GetDisplayName(),
                              device >= 0 ? DeviceList->GetDeviceDescription(device, true) : std::string())));
        // The row carries the drive's index in DriveList, which is read back after the dialog.
        item->setData(Qt::UserRole, i);
        list->addItem(item);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ButtonOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("ButtonCancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    ui::PrepareDialogWindow(dialog);
    // OK with no row chosen counts as a cancel.
    if (ui::Ui().RunModal(dialog) != ui::mrOk || !list->currentItem()) return;
    const int index = list->currentItem()->data(Qt::UserRole).toInt();
    // The index is checked against the list as it stands after the modal dialog, not as it was
    // when the rows were made.
    if (index < 0 || index >= DriveList->Count()) return;
    // The order matters: OpenSelectedDrive writes Options->useFAT into the drive, so the options
    // must take this drive's value first. Otherwise the FAT copy of the drive opened before would
    // be forced on it.
    TakeDriveFATOptions(DriveList->Items(index));
    OpenSelectedDrive(DriveList->Items(index));
}

void TMainForm::TakeDriveFATOptions(TCustomDrive* Drive) {
    if (!Options) return;
    auto* fat = dynamic_cast<TFATdrive*>(Drive);
    Options->hasFAT = fat != nullptr;
    // For other drives useFAT and numFATs keep their old values, so they mean something only while
    // hasFAT is true.
    if (!fat) return;
    Options->useFAT = fat->UseFAT;
    Options->numFATs = fat->Boot.BPB_NumFATs();
}

void TMainForm::MenuOpenImageClick() {
    DebugLog("User selected: Open image file", 1);
    std::string fileName;
    if (AskImageFileName(fileName)) OpenImageFile(fileName);
}

// Both failures return before OpenSelectedDrive, so a drive that is already open stays open.
bool TMainForm::OpenImageFile(const std::string& FileName, bool Ask) {
    auto device = std::make_unique<TImageFileDevice>();
    // Has to be set before the image is opened, so that the sector size is known by then.
    if (!Ask) device->BytesPerSec = 512;
    // On failure the device is destroyed on return and the lists are untouched.
    if (!device->OpenImageFile(FileName)) {
        MessageBox(FormatUntrusted(Tr("Cannot open image file %s"), "Cannot open image file %s", FileName), "",
                   MB_OK | MB_ICONERROR);
        return false;
    }
    // Settles the question of the partition table before DetectDrives looks at the device.
    if (!Ask) device->GuessPartitionTable();
    // The list takes over ownership and the local pointer is empty from here on; only the returned
    // pointer may be used.
    TDevice* added = DeviceList->Add(std::move(device));
    DriveList->DetectDrives(added);
    // The list may also hold drives of other devices, so the new ones are known by their device.
    // The first match in list order is opened.
    for (int i = 0; i < DriveList->Count(); ++i)
        if (DriveList->Items(i)->Device == added) {
            TakeDriveFATOptions(DriveList->Items(i));
            OpenSelectedDrive(DriveList->Items(i));
            return true;
        }
    // The image itself was opened, so its device remains in the device list although it has no
    // drive.
    MessageBox(FormatUntrusted(Tr("No drive found on %s"), "No drive found on %s", FileName), "",
               MB_OK | MB_ICONERROR);
    return false;
}

// The steps build on each other: the old drive is detached, the options are copied into the new
// one, the mode is set, and only then are the trees loaded.
void TMainForm::OpenSelectedDrive(TCustomDrive* Drive) {
    CloseDrive();
    // With null the method ends after the clearing; mode and title are left to the caller.
    if (!Drive) return;
    currDrv = Drive;
    CurrentDevice = Drive->Device;
    if (auto* fat = dynamic_cast<TFATdrive*>(Drive)) {
        // The drive gets its own copy of these options, taken at opening.
        fat->UseFAT = Options->useFAT;
        fat->SkipBadClus = Options->skipBadClus ? 1 : 0;
    } else if (auto* ntfs = dynamic_cast<TNTFSdrive*>(Drive)) {
        ntfs->SkipBadClus = Options->skipBadClus ? 1 : 0;
    }
    ElHeader1->setText(Q(Tr("Folders")));
    DebugLogF(1, "==> drive selected: %s, PartOfs: %d, PartSectors: %d, device: %s", Drive->Name, Drive->PartOfs,
              Drive->PartSectors, CurrentDevice ? CurrentDevice->Name : std::string());
    setWindowTitle(Q(Drive->GetDisplayName() + " - " + CaptionText));
    // Must come before LoadTree: it disables every command in the four menus, so run afterwards it
    // would undo what a selection made during loading had enabled.
    SetMode(2);
    DebugLogTime("Building tree", 1);
    LoadTree();
    raise();
    activateWindow();
    // Comes last, so that the handler finds currDrv set and the tree loaded.
    if (DriveOpened) DriveOpened();
}

// ---- commands ----

TCustomFile* TMainForm::FocusedFile() const {
    // Null for no focus, for a row without an item and for an item that is not a file; the view
    // commands then do nothing.
    return FocusedItem && FocusedItem->Data() ? FocusedItem->Data()->AsFile() : nullptr;
}

void TMainForm::MenuSaveToClick() {
    DebugLog("User selected: Save to", 1);
    SaveData();
}

void TMainForm::SaveData() {
    try {
        if (!FocusedItem || !FocusedItem->Data() || !FocusedItem->Data()->Drive) return;
        // The focus decides which tree is saved from. A selection in the other tree is not passed
        // on.
        TQtTreeView& tree = FocusedItem->treeWidget() == TreeLeftWidget ? *FTreeLeft : *FTreeRight;
        FocusedItem->Data()->Drive->SaveTreeItems(tree);
    } catch (const std::exception& e) {
        // The failure is only logged, with no message from here. The address is the one SaveData
        // returns to, not the place of the throw.
        DebugLogF(1, "TMainForm.SaveData: EXCEPTION occured %s at address: %p", e.what(),
                  static_cast<const void*>(__builtin_return_address(0)));
    }
}

void TMainForm::MenuSaveAndViewClick() {
    DebugLog("User selected: Save and View", 1);
    TCustomFile* file = FocusedFile();
    if (!file || !file->Drive) return;
    // TargetRoot is read only once the choice of a folder has succeeded; a refusal ends the
    // command with nothing saved.
    if (!file->Drive->SelectSaveDirectory(file, file->Size)) return;
    file->Drive->SaveAndExecute(*file, IncludeTrailingBackslashW(SaveContext.TargetRoot));
}

bool TMainForm::AskLargeFile(uint64_t Size) {
    // The limit itself still passes: 10485760 bytes open at once, 10485761 bytes ask first.
    if (Size <= kViewSizeLimit) return true;
    return MessageBox(Format(Tr("File size exceeds %d Bytes. Continue anyway?"), kViewSizeLimit), "",
                      MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TMainForm::ShowStream(TCustomFile& File, bool AsHex) {
    std::unique_ptr<TStream> stream = File.CreateStream(false);
    if (!stream) return;
    // Only the text view asks; the hex view opens at any size.
    if (!AsHex && !AskLargeFile(stream->Size())) return;
    // Declared after the stream, so it is destroyed first and never outlives the data it reads.
    TViewerDialog viewer;
    if (AsHex) viewer.ViewAsHex(*stream, File.GetName());
    else viewer.ViewAsText(*stream, File.GetName());
}

void TMainForm::MenuViewAsTextClick() {
    DebugLog("User selected: View as Text", 1);
    if (TCustomFile* f = FocusedFile()) ShowStream(*f, false);
}

void TMainForm::MenuViewAsHexClick() {
    DebugLog("User selected: View as Hex", 1);
    if (TCustomFile* f = FocusedFile()) ShowStream(*f, true);
}

void TMainForm::MenuViewAsFileClick() {
    DebugLog("TMainForm.MenuViewAsFileClick: user selected - view as File", 1);
    TCustomFile* file = FocusedFile();
    if (!file) return;
    // A mail file skips the built-in viewer when the edition has email recovery and goes straight
    // to ButtonViewClick. Any other file tries the viewer first.
    if (!(IsMailFile(file->GetName()) && BrandBool("EnableEmailRecovery", false))) {
        // A No here ends the command; it does not fall back to ButtonViewClick.
        if (!AskLargeFile(file->Size)) return;
        if (std::unique_ptr<TStream> stream = file->CreateStream(false)) {
            TViewerDialog viewer;
            // When the viewer cannot show the file, or there was no stream, control falls through
            // to ButtonViewClick.
            if (viewer.View(*stream, file->GetName())) return;
        }
    }
    ButtonViewClick();
}

void TMainForm::ButtonViewClick() {
    DebugLog("User selected: Button View", 1);
    // Goes by the selected rows of the content list, not by FocusedItem. MenuViewAsFileClick can
    // therefore end here with nothing shown when its file is focused in the list but not the one
    // selected row.
    const auto rows = FTreeRight->SelectedRows();
    if (rows.size() != 1 || !rows.front()->Data()) return;
    TCustomFile* file = rows.front()->Data()->AsFile();
    if (!file || !file->Drive) return;
    // Into the run's private temporary folder, never a shared one.
    file->Drive->SaveAndView(*file);
}

void TMainForm::MenuPropertiesClick() {
    DebugLog("TMainForm.MenuPropertiesClick - User selected: Properties", 1);
    TCustomItem* item = FocusedItem ? FocusedItem->Data() : nullptr;
    if (!item) return;
    TItemPropertiesDialog dialog;
    if (Translation) TranslateWidgets(*Translation, dialog);
    dialog.ItemName = item->GetName();
    TCustomFile* file = item->AsFile();
    dialog.ItemSize = file ? file->Size : 0;
    // The casts find the item's kind. A pointer that stays null leaves its fields out both when
    // the dialog is filled and when it is written back.
    auto* fatFile = dynamic_cast<TFATFile*>(item);
    auto* fatFolder = dynamic_cast<TFATDirectory*>(item);
    auto* ntfsFile = dynamic_cast<TNTFSFile*>(item);
    auto* ntfsFolder = dynamic_cast<TNTFSDirectory*>(item);
    auto* rawFile = dynamic_cast<TRawFile*>(item);
    if (fatFile) dialog.Cluster = fatFile->FirstCluster;
    if (fatFolder) dialog.Cluster = fatFolder->FirstCluster;
    if (ntfsFile) {
        // The dialog holds 32 bits, so a larger cluster is capped: 4294967296 shows as 4294967295.
        // On the way back such a value is left alone, or the cap would replace the real cluster.
        dialog.Cluster = static_cast<uint32_t>(std::min<uint64_t>(ntfsFile->RawClus, UINT32_MAX));
        dialog.MFTIndex = ntfsFile->MFTfileRef;
        dialog.MFTSector = ntfsFile->MFTsec;
    }
    if (ntfsFolder) {
        dialog.MFTIndex = ntfsFolder->MFTfileRef;
        dialog.MFTSector = ntfsFolder->MFTsec;
    }
    if (rawFile) dialog.RawSector = rawFile->StartSector;
    const bool fatItem = fatFile || fatFolder;
    const bool ntfsItem = ntfsFile || ntfsFolder;
    // The flags tell the dialog which fields fit the item. A cancel returns before anything is
    // written.
    if (!dialog.Execute(fatItem || ntfsItem, ntfsItem, rawFile != nullptr)) return;
    // Only what the item's kind keeps is written back.
    if (!(fatItem || ntfsItem || rawFile)) return;
    // Called only for a changed name, so the item does not go through the name checks for nothing.
    // A refused name does not hold back the other fields.
    if (dialog.ItemName != item->GetName()) RenameItem(*item, dialog.ItemName);
    if (file) file->SetSize(dialog.ItemSize);
    if (fatFile) fatFile->FirstCluster = dialog.Cluster;
    if (fatFolder) fatFolder->FirstCluster = dialog.Cluster;
    if (ntfsFile) {
        // The dialog's cluster field holds at most 32 bits: a larger one stays.
        if (ntfsFile->RawClus <= UINT32_MAX) ntfsFile->RawClus = dialog.Cluster;
        ntfsFile->MFTfileRef = dialog.MFTIndex;
        ntfsFile->MFTsec = dialog.MFTSector;
    }
    if (ntfsFolder) {
        ntfsFolder->MFTfileRef = dialog.MFTIndex;
        ntfsFolder->MFTsec = dialog.MFTSector;
    }
    if (rawFile) rawFile->StartSector = dialog.RawSector;
    // In the content list the item refreshes its whole row; a row of the folder tree takes just
    // the name.
    if (FocusedItem->treeWidget() == TreeRightWidget) item->UpdateTreeItem(*FocusedItem);
    else FocusedItem->SetText(item->GetName());
}

void TMainForm::MenuRenameClick() {
    if (!FocusedItem) return;
    DebugLogF(1, "TMainForm.MenuRenameClick: Renaming %s", FocusedItem->Text());
    // This only opens the editor on the name column; the renaming itself follows when the edit
    // ends.
    FocusedItem->treeWidget()->editItem(FocusedItem, 0);
}

void TMainForm::MenuSelectAllClick() {
    {
        // The inner block matters: at its end signals are unblocked, the bulk update finishes and
        // the busy state is lifted, in that order, before the commands are refreshed.
        TBusy busy(this);
        TBulkUpdate update(*FTreeRight);
        // One update of the commands afterwards, not one per row.
        const QSignalBlocker quiet(TreeRightWidget);
        SelectRows(*TreeRightWidget, [](QTreeWidgetItem& Row) { return !Row.isHidden(); });
    }
    // The blocked signals told nobody about the new selection, so commands and status bar are
    // brought up to date by hand.
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::MenuInvertSelectionClick() {
    DebugLog("User selected: Invert selection", 1);
    {
        // Of five rows with one hidden and two selected, the other two visible ones end up
        // selected.
        TBulkUpdate update(*FTreeRight);
        const QSignalBlocker quiet(TreeRightWidget);
        // Rows hidden by the condition filter stay unselected: nothing is saved or wiped unseen.
        SelectRows(*TreeRightWidget, [](QTreeWidgetItem& Row) { return !Row.isHidden() && !Row.isSelected(); });
    }
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::MenuFindLostDataClick() {
    DebugLog("User selected: Find Lost Data", 1);
    FindLostData(true);
}

void TMainForm::FindLostData(bool AskRange) {
    if (!currDrv || !Brand() || !Brand()->enableFindLostData) return;
    // FindLostData takes no arguments, so the range question and the status dialog must be in
    // place before the call.
    FindLostDataParams = {uint8_t(AskRange ? 1 : 0), StatusDialog};
    // When the search answers False, the tree keeps its old rows and LostDataFound is not called.
    if (!currDrv->FindLostData()) return;
    setEnabled(true);
    ProcessMessages();
    const struct {
        TTreeNode* Node;
        TCustomDirectory* Folder;
    } tops[2] = {{LostNode, currDrv->Lost.get()}, {OtherLostNode, currDrv->OtherLost.get()}};
    for (const auto& t : tops) {
        // Also null when the drive has no such top node, which is then skipped.
        auto* node = dynamic_cast<TQtTreeItem*>(t.Node);
        if (!node || !t.Folder) continue;
        // No command may keep a row that goes now.
        if (FocusedItem && FocusedItem->treeWidget() == TreeLeftWidget) FocusedItem = nullptr;
        // Takes the old rows off the node and deletes them; the folders they showed belong to the
        // drive and are not touched here.
        qDeleteAll(node->takeChildren());
        node->setExpanded(false);
        t.Folder->Expanded = 0;
        // An empty folder is neither selected nor expanded. If both have content, the second is
        // selected last and its content stays in the list.
        if (t.Folder->ChildCount() > 0) {
            SelectFolderNode(node);
            node->setExpanded(true);
        }
    }
    // Called after each search that answered True, even if both folders are empty.
    if (LostDataFound) LostDataFound();
}

void TMainForm::MenuOptionsClick() {
    DebugLog("User selected: Options", 1);
    // Without a drive, hasFAT may still be left over from the one open before.
    if (!currDrv && Options) Options->hasFAT = false;
    if (ExecuteOptionsDialog && ExecuteOptionsDialog(0)) {
        ApplyOptions();
        // The options can be opened in every mode, so LoadTree can be called here with no drive
        // open.
        LoadTree();
    }
}

void TMainForm::MenuFindClick() {
    DebugLog("User selected: Find", 1);
    // Tested before the window is disabled: without the dialog or a drive, nothing would enable it
    // again.
    if (!ExecuteFindDialog || !currDrv) return;
    setEnabled(false);
    ExecuteFindDialog(currDrv);
}

void TMainForm::MenuHelpTopicClick() {
    DebugLog("User selected: Help topics", 1);
    // Without a translation the help page is the default one of TLanguageInfo.
    OpenHelp(Translation ? Translation->CurrentLanguage.helppage : TLanguageInfo().helppage);
}

void TMainForm::MenuWebsitelinkClick() {
    const std::string site = Brand() ? Brand()->website : std::string();
    DebugLogF(1, "User selected: TMainForm.MenuWebsiteLinkClick: product web site %s", site);
    OpenWithBrowser(site, "TMainForm.MenuWebsiteLinkClick");
}

void TMainForm::ImageLogoClick() {
    const std::string site = Brand() ? Brand()->website : std::string();
    DebugLogF(1, "User selected: TMainForm.ImageLogoClick: product web site %s", site);
    // Without a site the click does nothing, whereas the menu command hands even an empty one to
    // OpenWithBrowser.
    if (!site.empty()) ExecuteFileW(site, "", "", 3);
}

std::vector<std::string> EmailRecoveryArguments(const std::string& Program, bool OnU3, bool U3OnlyRemovable,
                                                bool OnlyRemovable, const std::string& Lang) {
    // With U3OnlyRemovable set and OnlyRemovable not, a start from a U3 drive gives removable
    // drives only and any other start gives no such limit.
    return MailReaderArguments(Program, "", (OnU3 && U3OnlyRemovable) || OnlyRemovable, Lang);
}

void TMainForm::MenuEmailrecoveryClick() {
    const std::string program = ProgramDir() + BrandString("velmorapath", "velmora");
    const std::vector<std::string> argv = EmailRecoveryArguments(
        program, IsU3(), Brand() && Brand()->u3onlyremovabledrives, Brand() && Brand()->onlyremovabledrives,
        Translation ? Translation->GetLangAbbrev() : std::string("en"));
    std::string params;
    // Starts at 1 because argv[0] is the program itself. The joined text serves the log alone; the
    // process gets argv.
    for (size_t i = 1; i < argv.size(); ++i) params += argv[i] + " ";
    DebugLogF(1,
              "TMainForm.MenuEmailrecoveryClick: user has chosen menu item Emailrecovery. Executing velmora at %s %s",
              program, params);
    // The result is not checked; the arguments go as they are, without a shell.
    os::SpawnProcess(argv, false, nullptr, nullptr, ExtractFilePathW(program));
}

void TMainForm::MenuAboutClick() {
    DebugLog("User selected: About", 1);
    if (ShowAbout) ShowAbout();
}

void TMainForm::MenuExitClick() {
    DebugLog("User selected: Exit", 1);
    // Qt's close() goes through closeEvent, so this command and the window's own close button take
    // the same path.
    close();
}

}  // namespace rec
