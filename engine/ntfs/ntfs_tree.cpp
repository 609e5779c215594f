// The top folders of an NTFS drive, the content-list columns, the condition of
// deleted files and the search for deleted items with their rebuilt parents.
#include <cmath>

#include "engine/devices/device.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/tree_view.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/hash_tables64.h"
#include "foundation/message_box.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// Gives an NTFS drive its top folders in the tree and fills the one for deleted items.
// AddDriveToTreeLeft makes the folders, runs FindDeleted if the deleted folder has no child list
// yet, then adds a node per folder. FindDeleted walks the MFT records that the MFT's own bitmap
// shows as unused and hangs each named one under its parent. CreateNewParent rebuilds missing
// parents upwards, and both share a hash table from record number to folder. CalcCondition
// separately rates a file's data by how many of its clusters are in use again.
std::unique_ptr<TCustomDirectory> TopFolder(TNTFSdrive* Drive, const char* Name, uint64_t Ref, bool WithList) {
    auto d = std::make_unique<TNTFSDirectory>();
    d->SetName(TranslateText(Name));
    d->Drive = Drive;
    d->MFTfileRef = Ref;
    d->Expanded = 0;
    if (WithList) d->EnsureChildren();
    return d;
}

}  // namespace

// Each folder is made only when its pointer is still empty, so both AddDriveToTreeLeft and
// FindDeleted can call this first without losing folders already filled.
void TNTFSdrive::CreateRootItems() {
    if (!Root) Root = TopFolder(this, "Root", 5, false);
    // Made without a child list on purpose: AddDriveToTreeLeft takes the missing list as the sign
    // that the search for deleted items has not run.
    if (!Deleted) Deleted = TopFolder(this, "Deleted", 5, false);
    if (!Lost) Lost = TopFolder(this, "Lost", 0, true);
    if (!OtherLost) OtherLost = TopFolder(this, "Other Lost", 0, true);
    if (!Searched) Searched = TopFolder(this, "Searched", 0, true);
}

// The precision in each field (as in %-20.20s) cuts as well as pads, so a long translation cannot
// push later columns out of line. The order matches the first eight sections of
// AddTreeHeaderSections; Location has no place here.
std::string TNTFSdrive::GetFileListHeader() {
    return Format("%-20.20s  %10.10s     %-16.16s  %15s  %-10.10s  %-20.20s  %-16.16s  %-16.16s", TranslateText("Name"),
                  TranslateText("Size"), TranslateText("Date modified"), TranslateText("MFT entry"),
                  TranslateText("Condition"), TranslateText("Type"), TranslateText("Date last accessed"),
                  TranslateText("Date created"));
}

void TNTFSdrive::AddTreeHeaderSections(TTreeView& Tree) {
    struct Col {
        const char* Caption;
        int Width;
        TSectionKind Kind;
        bool Editable;
    };
    static const Col cols[] = {
        {"Name", 150, TSectionKind::Text, true},          {"Size", 60, TSectionKind::Number, true},
        {"Date modified", 100, TSectionKind::DateTime, false}, {"MFT entry", 60, TSectionKind::Number, true},
        {"Condition", 60, TSectionKind::Text, false},     {"Type", 100, TSectionKind::Text, false},
        {"Date last accessed", 100, TSectionKind::DateTime, false}, {"Date created", 100, TSectionKind::DateTime, false},
        {"Location", 400, TSectionKind::Text, false},
    };
    Tree.ClearSections();
    // The table is static and holds the untranslated captions; translating them here makes each
    // call use the translation then in force.
    for (const Col& c : cols) Tree.AddSection({TranslateText(c.Caption), c.Width, c.Kind, c.Editable});
}

void TNTFSdrive::AddDriveToTreeLeft() {
    CreateRootItems();
    for (TCustomDirectory* d : TopFolders())
        if (d) d->SetExpanded(false, true);
    // A second call finds the child list made below and skips the search, which has to go through
    // the whole MFT. An unmounted drive is not searched at all.
    if (!Deleted->Children && !(Flags & dfNotMounted)) {
        Deleted->EnsureChildren();
        FindDeleted(StatusDialog);
    }
    // Tested only after the search, so the folders are built and filled even when there is no main
    // form to show them.
    if (!MainForm || !MainForm->TreeLeft) return;
    TTreeView& tree = *MainForm->TreeLeft;
    tree.BeginUpdate();
    struct Top {
        TCustomDirectory* Folder;
        TTreeNode** Node;
        int Icon;
    } tops[] = {{Root.get(), &MainForm->RootNode, 3},
                {Deleted.get(), &MainForm->DeletedNode, 8},
                {Lost.get(), &MainForm->LostNode, 5},
                {OtherLost.get(), &MainForm->OtherLostNode, 5},
                {Searched.get(), &MainForm->SearchedNode, 2}};
    for (const Top& t : tops) {
        TTreeNode* n = tree.AddChild(nullptr, t.Folder->GetName(), t.Folder);
        *t.Node = n;
        n->SetImageIndex(MainForm->GetIconIndex(t.Icon));
        t.Folder->PopulateTreeNode(tree, n, true);
        n->Collapse();
    }
    tree.EndUpdate();
}

// Rates how much of a file's data can still be intact: unknown without a volume bitmap or data
// attribute, otherwise good, fair or poor by the share of its clusters now marked in use.
uint32_t TNTFSdrive::CalcCondition(const TNtfsAttr& Data) {
    if (Bitmap.empty() || !Data) return cndUnknown;
    // Resident data lies inside the file record itself, so no cluster of it can have been taken by
    // another file.
    if (!Data.NonResident()) return cndGood;
    uint64_t used = 0, freeCount = 0;
    // Each run may claim up to 2^32 clusters: no more are counted than the
    // attribute has allocated, and no more bits tested than the volume has.
    const uint64_t bytes = AttrAllocatedSize(Data);
    // Rounds up to whole clusters without an addition that could overflow: 10000 bytes at 4096 per
    // cluster give 2 + 1 = 3.
    const uint64_t allocated = BytesPerCluster ? bytes / BytesPerCluster + (bytes % BytesPerCluster != 0) : 0;
    uint64_t counted = 0, tested = 0;
    TRunCursor c;
    while (counted < allocated && tested < CountOfClusters && NextRun(Data, c)) {
        const uint64_t length = std::min<uint64_t>(c.Length, allocated - counted);
        counted += length;
        // A sparse run has no clusters on disk, so nothing can have overwritten it. It counts as
        // free and leaves the tested total alone.
        if (c.Lcn == SparseLcn) {
            freeCount += length;
        } else {
            const uint64_t first = static_cast<uint64_t>(c.Lcn);
            if (first >= CountOfClusters) break;
            // Clipping the length before adding keeps the range within the volume and the sum from
            // wrapping: first 900, length 500 on a volume of 1000 clusters ends at 1000.
            const uint64_t end = first + std::min(length, CountOfClusters - first);
            const uint64_t inUse = CountBitsInRange(Bitmap, first, end);
            used += inUse;
            freeCount += end - first - inUse;
            tested += end - first;
        }
        ProcessMainFormMessages();
    }
    if (used == 0) return cndGood;
    // Up to 5 percent in use is fair. Of 100 clusters, 3 in use are within the limit of 5, while 6
    // give poor.
    if (static_cast<double>(used) <= Round(0.05 * static_cast<double>(freeCount + used))) return cndFair;
    return cndPoor;
}

// Returns the folder for record Number, building the chain above it by recursion until a folder in
// the table, the root or a placeholder is met. If record 30 has parent 5, the inner call returns
// Deleted and 30 is added beneath it. Callers store the result under the number they asked for,
// since placeholders and Deleted are not stored here.
TCustomDirectory* TNTFSdrive::CreateNewParent(const TFileNameValue& Name, uint64_t Number, int Depth, void* TablePtr) {
    auto& table = *static_cast<THashTable64*>(TablePtr);
    (void)Name;
    TRecordBuffer rec = NewRecordBuffer();
    TFileNameValue own;
    const bool ok = ReadFileRecord(Number, rec.data(), 0) && FindBestFileName(rec, own) && own.IsDirectory();
    // Parent references read from disk can form a loop; the depth limit ends the recursion.
    const bool tooDeep = Depth >= 100;
    if (tooDeep) DebugLog("TNTFSdrive.FindDeleted.CreateNewParent: Canceled: max. recursion level reached", 1);
    // A parent that is unreadable, unnamed or no directory gets a placeholder named after its
    // record number directly under Deleted, so its children still have a place.
    if (!ok || tooDeep) {
        auto d = std::make_unique<TNTFSDirectory>();
        d->MFTfileRef = Number;
        d->Drive = this;
        d->SetName(Number == 5 ? "(" + TranslateText("Root") + ") MFT " + Format("%d", Number)
                               : "MFT " + Format("%d", Number));
        d->Flags |= ifDeleted;
        return static_cast<TCustomDirectory*>(Deleted->AddChild(std::move(d)));
    }
    // Record 5 is the root directory of an NTFS volume; here Deleted stands in for it.
    if (Number == 5) return Deleted.get();
    const uint64_t grandNumber = own.ParentRef;
    auto* grand = static_cast<TCustomDirectory*>(table.Lookup(static_cast<int64_t>(grandNumber)));
    if (!grand) {
        grand = CreateNewParent(own, grandNumber, Depth + 1, TablePtr);
        if (grand) table.Store(static_cast<int64_t>(grandNumber), grand);
    }
    if (!grand) return nullptr;
    grand->EnsureChildren();
    AddChildFromRecord(*grand, own, false, {}, Number);
    // Relies on the child just added being the last in the list.
    auto* made = static_cast<TCustomDirectory*>(grand->Children->back()->AsDirectory());
    if (made) table.Store(static_cast<int64_t>(Number), made);
    return made;
}

void TNTFSdrive::FindDeleted(TStatusDialog* Status) {
    DebugLog("TNTFSdrive.FindDeleted: entered, finding and building drive tree of deleted items...", 1);
    CreateRootItems();
    Deleted->EnsureChildren();
    // The old cache setting is kept and put back after the catch block, so a standard exception
    // during the search does not leave it changed.
    const bool oldCache = Device ? Device->SetUseCache(true) : false;
    try {
        // The MFT cannot be larger than the volume, nor its bitmap than a bit per record of it.
        const bool huge = BytesPerCluster && CountOfClusters > UINT64_MAX / BytesPerCluster;
        const uint64_t volumeBytes = huge ? UINT64_MAX : CountOfClusters * BytesPerCluster;
        const uint64_t volumeRecords = BytesPerFileRecord ? volumeBytes / BytesPerFileRecord : 0;
        TRecordBuffer ext = NewRecordBuffer();
        std::vector<uint8_t> mftBitmap;
        const TNtfsAttr bm = FindAttribute(MFTRecord0, AttrBitmap, 0, 0, ext, 0, u"");
        if (!bm) {
            DebugLog("TNTFSdrive.FindDeleted: error: AttributeBitmap not found", 1);
            MessageBox(TranslateText("NTFS file system error: cannot locate system file ($MFT:Bitmap)."), "",
                       MB_OK | MB_ICONERROR);
        } else {
            // The size claimed on disk is capped before memory is taken. With 1001 possible
            // records the last limit is 125 + 1 = 126 bytes.
            const uint64_t size =
                std::min({AttrAllocatedSize(bm), MaxWholeAttributeBytes, volumeRecords / 8 + (volumeRecords % 8 != 0)});
            DebugLogF(1, "TNTFSdrive.FindDeleted: AttributeBitmap size: %d bytes", size);
            mftBitmap.assign(size, 0);
            // Only the bytes kept are read (the whole attribute may claim more).
            const uint64_t want = std::min(size, AttrDataSize(bm));
            if (BlockReadAttribute(MFTRecord0, bm, false, false, want, 0, size, mftBitmap.data()) != want) {
                DebugLog("TNTFSdrive.FindDeleted: error: could not read AttributeBitmap", 1);
                MessageBox(TranslateText("NTFS file system error: cannot read system file ($MFT:Bitmap)."), "",
                           MB_OK | MB_ICONERROR);
                // Wipes whatever a failed read left behind. The search still goes on, with the
                // records covered by the buffer counting as unused.
                std::fill(mftBitmap.begin(), mftBitmap.end(), 0);
            }
        }
        TRecordBuffer ext2 = NewRecordBuffer();
        const TNtfsAttr mftData = FindAttribute(MFTRecord0, AttrData, 0, 0, ext2, 0, u"");
        uint64_t entries = BytesPerFileRecord ? AttrDataSize(mftData) / BytesPerFileRecord : 0;
        entries = std::min(entries, volumeRecords);
        DebugLogF(1, "TNTFSdrive.FindDeleted: MFT entries: %d", entries);
        if (entries == 0) {
            MessageBox(TranslateText("NTFS file system error: system file ($MFT:Data) has incorrect size."), "",
                       MB_OK | MB_ICONERROR);
        } else {
            uint64_t unused = 0;
            for (uint64_t i = 0; i < entries; ++i) unused += !TestBit(mftBitmap, i);
            DebugLogF(1, "TNTFSdrive.FindDeleted: MFT entries not used: %d", unused);
            if (Status) {
                // An upper limit for the progress: it includes records below 16 and those passed
                // over later, while only items added take a step.
                Status->Total = unused;
                Status->Step = 1;
                Status->UpdateInterval = 500;
                Status->PauseTimeEstimate();
            }
            THashTable64 table;
            TRecordBuffer rec = NewRecordBuffer();
            // NTFS reserves the first 16 records for its system files, so the search starts behind
            // them.
            for (uint64_t n = 16; n < entries; ++n) {
                if (Status && Status->Cancelled) break;
                if (TestBit(mftBitmap, n)) continue;
                if (!ReadFileRecord(n, rec.data(), 0)) continue;
                TFileNameValue name;
                if (!FindBestFileName(rec, name)) continue;
                const uint64_t parentNumber = name.ParentRef;
                auto* parent = static_cast<TCustomDirectory*>(table.Lookup(static_cast<int64_t>(parentNumber)));
                if (!parent) {
                    parent = CreateNewParent(name, parentNumber, 0, &table);
                    if (!parent) continue;
                    table.Store(static_cast<int64_t>(parentNumber), parent);
                }
                parent->EnsureChildren();
                AddChildFromRecord(*parent, name, true, rec, n);
                // Record n may already have been built as the parent of an earlier item. Its old
                // entry goes, and if the new item is a directory, items found later are placed
                // under that one.
                if (table.Lookup(static_cast<int64_t>(n))) {
                    table.Remove(static_cast<int64_t>(n));
                }
                if (TCustomDirectory* made = parent->Children->back()->AsDirectory())
                    table.Store(static_cast<int64_t>(n), made);
                if (Status) {
                    Status->StepIt();
                    if (Status->NeedsRefresh()) ProcessMainFormMessages();
                }
            }
        }
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSdrive.FindDeleted: EXCEPTION occured: %s at address: %p", e.what(), nullptr);
    }
    if (Device) Device->SetUseCache(oldCache);
    DebugLog("TNTFSdrive.FindDeleted: done......................................", 1);
}

}  // namespace rec
