// The main window's trees: the folder tree (TreeLeft) and the content list
// (TreeRight) of the open drive, their filling, sorting, filtering and edits.
#include "app/forms/main_form.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <limits>

#include "app/forms/main_form_helpers.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/pdisk_io.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_file.h"
#include "engine/model/custom_drive.h"
#include "engine/model/custom_item.h"
#include "engine/ntfs/ntfs_items.h"
#include "foundation/format.h"
#include "foundation/options.h"
#include "foundation/path_helpers.h"
#include "platform/ui/plain_text.h"

namespace rec {

using namespace main_form;

// Tracks the tree's current item, which Qt keeps apart from the selection, so FocusedItem can be
// set while no row or several rows are selected. The view scrolls only for a single selected row.
void TMainForm::SetFocusedItem(QTreeWidget* Tree) {
    FocusedItem = TQtTreeView::ItemOf(Tree->currentItem());
    if (FocusedItem && Tree->selectedItems().size() == 1) Tree->scrollToItem(FocusedItem);
    UpdateCommands();
    UpdateStatusBar();
}

// Shows one of two summaries: the selected rows of the content list if there are any, otherwise
// the whole open folder. With neither, the panels keep their former text.
void TMainForm::UpdateStatusBar() {
    // While either tree is being filled its rows are incomplete, so nothing is counted. Code that
    // fills a tree has to call this again once its bulk update has ended.
    if (FTreeLeft->InUpdate() || FTreeRight->InUpdate()) return;
    const auto selected = FTreeRight->SelectedRows();
    if (!selected.empty()) {
        uint64_t count = 0, bytes = 0;
        for (TTreeNode* r : selected) {
            if (!r->Data()) continue;
            ++count;
            if (TCustomFile* f = r->Data()->AsFile()) bytes += f->Size;
        }
        StatusPanels[0]->setText(Q(Format(Tr("%d Object(s) selected"), count)));
        // Integer division drops the remainder: 1023 bytes show as 0 KB and 1536 bytes as 1 KB.
        StatusPanels[1]->setText(Q(Format("%d KB", bytes / 1024)));
        return;
    }
    TCustomDirectory* folder = SelectedFolder();
    if (!folder) return;
    ElHeader2->setText(Q(FormatUntrusted(Tr("Content of '%s'"), "Content of '%s'",
                                         ShortenPath(folder->GetPath() + "\\" + folder->GetName(), 15))));
    // The sum runs over the folder's items, not over the rows, so files hidden by ConditionFilter
    // still count. The object count below includes hidden rows too.
    uint64_t bytes = 0;
    if (folder->Children)
        for (auto& c : *folder->Children)
            if (TCustomFile* f = c->AsFile()) bytes += f->Size;
    StatusPanels[0]->setText(Q(Format(Tr("%d Object(s)"), TreeRightWidget->topLevelItemCount())));
    StatusPanels[1]->setText(Q(Format("%d KB", bytes / 1024)));
}

// ---- trees ----

void TMainForm::ClearTrees() {
    // clear() deletes the tree items, so the pointer is dropped first; otherwise it would point to
    // freed memory.
    FocusedItem = nullptr;
    TreeRightWidget->clear();
    TreeLeftWidget->clear();
    TreeLeftWidget->setCurrentItem(nullptr);
}

// Rebuilds both trees for the open drive and does nothing without one. AddDriveToTreeLeft makes
// the first top-level node current; RootNode, if the drive has one, then takes precedence.
void TMainForm::LoadTree() {
    TBusy busy(this);
    if (currDrv) {
        ClearTrees();
        AddDriveToTreeLeft();
        if (RootNode) {
            // The cast is unchecked, so RootNode must be a TQtTreeItem that lives in the left
            // tree.
            auto* root = static_cast<TQtTreeItem*>(RootNode);
            TreeLeftWidget->setCurrentItem(root);
            TreeLeftWidget->scrollToItem(root);
        }
        // If the root was already current, setCurrentItem changes no selection, so the list is
        // filled here and not left to the selection handler.
        if (TCustomDirectory* f = SelectedFolder()) FillContentList(f);
        UpdateStatusBar();
    }
}

// Needs a non-null currDrv, which LoadTree checks. Sorting goes back to column 0 ascending because
// each drive adds its own columns, and an old column index might mean something else now.
void TMainForm::AddDriveToTreeLeft() {
    TreeRightWidget->clear();
    FocusedItem = nullptr;
    SortColumn = 0;
    SortAscending = true;
    DebugLog("TMainForm.AddDriveToTreeLeft: currDrv.AddTreeHeaderSections", 1);
    FTreeRight->ClearSections();
    currDrv->AddTreeHeaderSections(*FTreeRight);
    TreeRightWidget->header()->setSortIndicator(0, Qt::AscendingOrder);
    TreeRightWidget->header()->show();
    TreeLeftWidget->clear();
    if (StatusDialog) {
        StatusDialog->Start(Tr("Retrieving existing files & directories"), "", Tr("Please wait..."), "", "", true,
                            false, false);
        StatusDialog->Show();
    }
    // Handles pending events so that the dialog can paint before the drive builds its nodes in one
    // blocking call.
    ProcessMessages();
    DebugLog("TMainForm.AddDriveToTreeLeft: currDrv.AddDriveToTreeLeft", 1);
    ChildFilter = {0, 1, 0};
    {
        // The expansion handler must not read folders while the drive builds its nodes.
        const bool was = Expanding;
        Expanding = true;
        currDrv->AddDriveToTreeLeft();
        for (TTreeNode* n : {RootNode, DeletedNode, LostNode, OtherLostNode, SearchedNode})
            if (n) n->Collapse();
        // Restores the former value instead of false, so a call made during an expansion leaves
        // that guard in place.
        Expanding = was;
    }
    if (StatusDialog) StatusDialog->Close();
    if (QTreeWidgetItem* first = TreeLeftWidget->topLevelItem(0)) {
        TreeLeftWidget->setCurrentItem(first);
        TreeLeftWidget->scrollToItem(first);
    }
}

// Null when no node is selected, the node carries no item, or the item is not a directory; callers
// must test for it.
TCustomDirectory* TMainForm::SelectedFolder() const {
    TTreeNode* n = FTreeLeft->Selected();
    return n && n->Data() ? n->Data()->AsDirectory() : nullptr;
}

// Climbs from Node to the top and sets the flag if DeletedNode is met on the way, Node itself
// included. For a folder two levels below DeletedNode the third step matches and gives 1. A null
// Node or a missing DeletedNode leaves 0.
void TMainForm::SetFilterDeletedFor(TTreeNode* Node) {
    ChildFilter.FilterDeleted = 0;
    for (TTreeNode* n = Node; n; n = n->GetParent())
        if (n == DeletedNode) ChildFilter.FilterDeleted = 1;
}

// Reads the folder on first use only, sorts its children, adds one row per child and lets
// ConditionFilter hide rows.
void TMainForm::FillContentList(TCustomDirectory* Folder) {
    if (!Folder) return;
    if (!Folder->ChildrenRead()) {
        // Replaces whatever filter the caller set: for the read, the folder's own
        // IsInDeletedBranch decides on deleted items.
        ChildFilter = {0, 1, 0};
        if (Folder->IsInDeletedBranch()) ChildFilter.FilterDeleted = 1;
        Folder->ReadChildren();
    }
    TBulkUpdate update(*FTreeRight);
    // FocusedItem may point to a row of the content list, so it moves to the left tree before
    // clear() deletes those rows.
    FocusedItem = TQtTreeView::ItemOf(TreeLeftWidget->currentItem());
    TreeRightWidget->clear();
    if (Folder->ChildCount() > 0) {
        // The rows are added in the order of Children, so the sort must come first.
        Folder->Sort(SortAscending, SortColumn);
        for (auto& c : *Folder->Children) c->UpdateTreeItem(*FTreeRight->AddRow());
        ConditionFilter();
    }
}

// Fills the content list for a single selected folder and empties it when no folder or several are
// selected.
void TMainForm::TreeLeftAfterSelectionChange() {
    const auto selected = TreeLeftWidget->selectedItems();
    if (selected.size() == 1) TreeLeftWidget->scrollToItem(selected.front());
    // Changes made while filling can raise this handler again. Such a nested call skips the
    // filling and only refreshes commands and status bar.
    if (FillingContentList == 0) {
        struct TCount {
            int& N;
            explicit TCount(int& Counter) : N(Counter) { ++N; }
            // The destructor lowers the counter on each way out, exceptions included; a counter
            // left above zero would stop all later filling.
            ~TCount() { --N; }
        } guard(FillingContentList);
        if (selected.size() != 1) {
            TreeRightWidget->clear();
            FocusedItem = TQtTreeView::ItemOf(TreeLeftWidget->currentItem());
        } else if (TCustomDirectory* f = SelectedFolder()) {
            TBusy busy;
            SetFilterDeletedFor(FTreeLeft->Selected());
            FillContentList(f);
        }
    }
    UpdateCommands();
    UpdateStatusBar();
}

// Creates a folder's child nodes when it is expanded. Expanding blocks nested calls, and also
// calls made while AddDriveToTreeLeft builds the tree.
void TMainForm::TreeLeftExpanding(QTreeWidgetItem* Item) {
    TQtTreeItem* node = TQtTreeView::ItemOf(Item);
    if (Expanding || !node || !node->Data() || !node->Data()->AsDirectory()) return;
    Expanding = true;
    try {
        SetFilterDeletedFor(node);
        TBusy busy(this);
        TBulkUpdate update(*FTreeLeft);
        node->Data()->AsDirectory()->PopulateTreeNode(*FTreeLeft, node, true);
    } catch (const std::exception& e) {
        DebugLogTimeF(1, "TTreeLeftExpanding: EXCEPTION occured %s at address: %p", e.what(),
                      static_cast<const void*>(__builtin_return_address(0)));
        // The try block's locals are already destroyed here, so the bulk update has ended when the
        // node is closed again.
        node->setExpanded(false);
    }
    // Reached after success and after a caught exception alike, so later expansions work again.
    Expanding = false;
}

// Switches a folder's picture between open and closed, with separate pictures for deleted folders.
// System icons and the five special nodes keep the picture they have.
void TMainForm::TreeLeftExpandedOrCollapsed(QTreeWidgetItem* Item, bool Expanded) {
    TQtTreeItem* node = TQtTreeView::ItemOf(Item);
    if (!node || (Options && Options->UseSystemIcons)) return;
    if (node == DeletedNode || node == LostNode || node == OtherLostNode || node == SearchedNode || node == RootNode)
        return;
    if (!node->Data() || !node->Data()->AsDirectory()) return;
    const bool deleted = node->Data()->IsDeleted();
    if (Expanded) {
        // A folder without child nodes keeps its closed picture even when expanded.
        if (node->childCount() > 0) node->SetImageIndex(deleted ? iiFolderOpenDeleted : iiFolderOpen);
    } else {
        node->SetImageIndex(deleted ? iiFolderDeleted : iiFolder);
    }
}

// A null node, or one that is not a TQtTreeItem, is ignored.
void TMainForm::SelectFolderNode(TTreeNode* Node) {
    auto* item = dynamic_cast<TQtTreeItem*>(Node);
    if (!item) return;
    TreeLeftWidget->setCurrentItem(item);
    TreeLeftWidget->scrollToItem(item);
}

void TMainForm::ButtonParentDirClick() {
    const auto selected = TreeLeftWidget->selectedItems();
    // A top-level node has no parent, so there is nowhere to go up to.
    if (selected.size() != 1 || !selected.front()->parent()) return;
    SelectFolderNode(TQtTreeView::ItemOf(selected.front()->parent()));
    TreeRightWidget->setFocus();
}

// Opens a folder by finding its node in the left tree and selecting it; a file goes to the file
// view.
void TMainForm::TreeRightDblClick() {
    TQtTreeItem* row = TQtTreeView::ItemOf(TreeRightWidget->currentItem());
    if (!row || !row->Data()) return;
    if (TCustomDirectory* folder = row->Data()->AsDirectory()) {
        TQtTreeItem* node = TQtTreeView::ItemOf(TreeLeftWidget->currentItem());
        if (!node) return;
        // Expanding first lets TreeLeftExpanding create the child nodes that the loop searches.
        node->setExpanded(true);
        for (int i = 0; i < node->childCount(); ++i) {
            TQtTreeItem* child = TQtTreeView::ItemOf(node->child(i));
            // The row and the tree node refer to the same item object, so comparing pointers is
            // enough and equal names cannot confuse it.
            if (child && child->Data() == folder) {
                SelectFolderNode(child);
                TreeRightWidget->setFocus();
                if (TreeRightWidget->topLevelItemCount() > 0)
                    TreeRightWidget->setCurrentItem(TreeRightWidget->topLevelItem(0));
                // Selecting the node can refill the list and delete row, so row must not be used
                // after that point.
                return;
            }
        }
    } else if (row->Data()->AsFile()) {
        MenuViewAsFileClick();
    }
}

void TMainForm::SortBy(int Column, bool Ascending) {
    SortColumn = Column;
    SortAscending = Ascending;
    Resort();
}

void TMainForm::TreeRightHeaderColumnClick(int Column) {
    TBusy busy;
    // Compares with the old SortColumn, so it must run before the next assignment. With column 0
    // ascending, a click on 0 gives descending, and a click on 2 then gives ascending.
    SortAscending = Column == SortColumn ? !SortAscending : true;
    SortColumn = Column;
    TreeRightWidget->header()->setSortIndicator(Column, SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    Resort();
}

// Rebuilds the rows instead of moving them, so row selection is lost. A folder not yet read is
// left alone, which keeps a sort from starting a read.
void TMainForm::Resort() {
    TCustomDirectory* folder = SelectedFolder();
    if (!folder || !folder->ChildrenRead()) return;
    SetFilterDeletedFor(FTreeLeft->Selected());
    FillContentList(folder);
}

// Only computes the mask; the rows change when ConditionFilter runs next. With all four actions
// unchecked the mask is 0 and hides every file.
void TMainForm::UpdateConditionMask() {
    ConditionMask = (Action("MenuCondGood")->isChecked() ? cndGood : 0) |
                    (Action("MenuCondFair")->isChecked() ? cndFair : 0) |
                    (Action("MenuCondPoor")->isChecked() ? cndPoor : 0) |
                    (Action("MenuCondUnknown")->isChecked() ? cndUnknown : 0);
}

void TMainForm::ConditionFilter() {
    {
        TBulkUpdate update(*FTreeRight);
        // Hiding and deselecting rows would otherwise raise selection handlers midway; the two
        // update calls at the end stand in for them.
        const QSignalBlocker quiet(TreeRightWidget);
        for (int i = 0; i < TreeRightWidget->topLevelItemCount(); ++i) {
            TQtTreeItem* row = TQtTreeView::ItemOf(TreeRightWidget->topLevelItem(i));
            if (!row || !row->Data()) continue;
            if (TCustomFile* f = row->Data()->AsFile()) {
                // A file stays visible if it shares at least one bit with the mask: with good and
                // fair checked, a file marked only cndPoor gives 0 and is hidden. Folders are not
                // filtered.
                row->setHidden((f->Condition & uint32_t(ConditionMask)) == 0);
            }
        }
        // A hidden row never stays selected, so no command acts on it unseen.
        if (!TreeRightWidget->selectionModel()->selection().isEmpty())
            SelectRows(*TreeRightWidget, [](QTreeWidgetItem& Row) { return Row.isSelected() && !Row.isHidden(); });
    }
    // Runs after the inner block has closed its bulk update, since UpdateStatusBar returns at once
    // during one.
    UpdateCommands();
    UpdateStatusBar();
}

// Style 1 means large icons, any other value small ones. The left tree stays small in both cases.
void TMainForm::SetViewStyle(int Style) {
    const bool large = Style == 1;
    FTreeLeft->SetImages(&SmallImages);
    FTreeRight->SetImages(large ? &LargeImages : &SmallImages);
    TreeRightWidget->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    TreeRightWidget->setStyleSheet(large ? "QTreeView::item { height: 36px; }" : "QTreeView::item { height: 19px; }");
    TreeLeftWidget->setIconSize(QSize(16, 16));
    if (QAction* a = Action("MenuLargeIcons")) a->setChecked(large);
    if (QAction* a = Action("MenuSmallIcons")) a->setChecked(!large);
    ViewStyle = Style;
    // Each row is given its own index again so that it takes its picture from the image list just
    // set.
    for (int i = 0; i < TreeRightWidget->topLevelItemCount(); ++i)
        if (TQtTreeItem* row = TQtTreeView::ItemOf(TreeRightWidget->topLevelItem(i)))
            row->SetImageIndex(row->ImageIndex());
}

void TMainForm::ApplyOptions() {
    if (!Options) return;
    QFont font = TreeRightWidget->font();
    if (!Options->FileListFont.Name.empty()) font.setFamily(Q(Options->FileListFont.Name));
    // Accepts sizes 1 to 71; anything else keeps the size the list has now.
    if (Options->FileListFont.Size > 0 && Options->FileListFont.Size < 72) font.setPointSize(Options->FileListFont.Size);
    TreeLeftWidget->setFont(font);
    TreeRightWidget->setFont(font);
    SetViewStyle(ViewStyle);
    CacheEnabled = Options->EnableCache;
    if (LDiskIO) LDiskIO->UseINT25 = Options->UseINT25 ? 1 : 0;
    if (PDiskIO) {
        PDiskIO->UseINT13 = Options->UseINT13 ? 1 : 0;
        PDiskIO->UseINT13Ext = Options->UseINT13Ext ? 1 : 0;
    }
}

// True only if both checks pass and Item.Rename itself succeeds. A refused name is reported to the
// user and leaves the item unchanged.
bool TMainForm::RenameItem(TCustomItem& Item, const std::string& NewName) {
    const std::string old = Item.GetName();
    if (!ValidItemName(NewName)) {
        Inform(FormatUntrusted(Tr("%s cannot be renamed: the name is not valid. Please choose another name."),
                               "%s cannot be renamed: the name is not valid. Please choose another name.", old));
        return false;
    }
    // An item without a parent has no siblings to clash with, so the duplicate check is skipped.
    if (Item.Parent && Item.Parent->Children) {
        for (auto& c : *Item.Parent->Children) {
            if (c->GetName() == NewName) {
                Inform(FormatUntrusted(Tr("%s cannot be renamed: an item with this name already exists. Please "
                                          "choose another name."),
                                       "%s cannot be renamed: an item with this name already exists. Please choose "
                                       "another name.",
                                       old));
                return false;
            }
        }
    }
    return Item.Rename(NewName);
}

// Column 0 renames the item in either tree. The other columns can be edited only in the content
// list: 1 is a file's size, 3 its FirstCluster or MFTfileRef, depending on the item's class.
void TMainForm::TreeEndEditItem(TQtTreeItem& Row, int Column, const std::string& Text) {
    TCustomItem* item = Row.Data();
    if (!item) return;
    if (Column == 0) {
        if (RenameItem(*item, Text)) Row.SetText(item->GetName());
    } else if (Row.treeWidget() == TreeRightWidget) {
        uint64_t v = 0;
        // Starts as true so that a column without a matching case, such as 1 on a folder, is not
        // logged as a bad number.
        bool ok = true;
        TCustomFile* file = item->AsFile();
        if (Column == 1 && file) {
            ok = ParseCellNumber(Text, std::numeric_limits<uint64_t>::max(), v);
            if (ok) file->SetSize(v);
        } else if (Column == 3) {
            if (auto* f = dynamic_cast<TFATFile*>(item)) {
                // The 32-bit limit matches the field, so the cast below loses no bits; the NTFS
                // reference takes the full 64-bit range.
                ok = ParseCellNumber(Text, std::numeric_limits<uint32_t>::max(), v);
                if (ok) f->FirstCluster = uint32_t(v);
            } else if (auto* d = dynamic_cast<TFATDirectory*>(item)) {
                ok = ParseCellNumber(Text, std::numeric_limits<uint32_t>::max(), v);
                if (ok) d->FirstCluster = uint32_t(v);
            } else if (auto* nf = dynamic_cast<TNTFSFile*>(item)) {
                ok = ParseCellNumber(Text, std::numeric_limits<uint64_t>::max(), v);
                if (ok) nf->MFTfileRef = v;
            } else if (auto* nd = dynamic_cast<TNTFSDirectory*>(item)) {
                ok = ParseCellNumber(Text, std::numeric_limits<uint64_t>::max(), v);
                if (ok) nd->MFTfileRef = v;
            }
        }
        if (!ok) DebugLogF(1, "TMainForm.TreeEndEditItem: '%s' is no value for column %d", Text, Column);
    }
    // The row shows the item as it now is (the old values after a refused edit).
    if (Row.treeWidget() == TreeRightWidget) item->UpdateTreeItem(Row);
    else Row.SetText(item->GetName());
}

}  // namespace rec
