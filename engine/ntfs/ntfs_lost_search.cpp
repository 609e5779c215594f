// The search for lost data of a mounted NTFS drive: the clusters that no live
// file occupies are read, MFT records found in them become items under "Lost"
// (in folders named after their parents' record numbers), the other clusters
// go to the signature scan ("Other Lost"), and found folders then read their
// own indexes and take in the placeholder folders of their numbers.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/model_records.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/ntfs/ntfs_lost.h"
#include "engine/raw/raw_analyser.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/hash_tables64.h"
#include "foundation/masks.h"
#include "foundation/options.h"
#include "foundation/translation.h"

namespace rec {

TClusterRangeAsk NtfsClusterRangeAsk;

namespace {

// Clusters read per block of the search.
constexpr uint64_t LostBlockClusters = 128;

// The match is exact, including upper and lower case.
bool IsSystemFileName(std::u16string_view Name) {
    return std::find(SystemFileNames.begin(), SystemFileNames.end(), Name) != SystemFileNames.end();
}

// Folder is Ancestor or lies below it.
bool IsAtOrBelow(const TCustomDirectory* Folder, const TCustomDirectory* Ancestor) {
    // The limit ends the climb even if the parent links form a loop; the answer is then false.
    int level = 0;
    for (const TCustomDirectory* p = Folder; p && level <= MaxDirDepth; p = p->Parent, ++level)
        if (p == Ancestor) return true;
    return false;
}

// Takes every found folder of the subtree of Item out of Table (they are about to be freed).
void ForgetFoundFolders(TCustomItem& Item, THashTable64& Table, int Level) {
    // The table holds plain pointers, so entries for a subtree have to go before the subtree is
    // freed.
    auto* d = dynamic_cast<TNTFSDirectory*>(&Item);
    if (!d || Level > MaxDirDepth) return;
    // Another folder may stand in the table under the same number, so the entry is removed just
    // when it points to this very folder. The mask clears the top bit, which keeps the signed key
    // from being negative.
    if (Table.Lookup(static_cast<int64_t>(d->MFTfileRef & 0x7FFFFFFFFFFFFFFFull)) == d)
        Table.Remove(static_cast<int64_t>(d->MFTfileRef & 0x7FFFFFFFFFFFFFFFull));
    if (d->Children)
        for (auto& c : *d->Children) ForgetFoundFolders(*c, Table, Level + 1);
}

// Counts every step but handles window messages just when a refresh is due, to keep long loops
// fast. Does nothing without a status dialog.
void PumpAndStep(TStatusDialog* Status) {
    if (!Status) return;
    Status->StepIt();
    if (Status->NeedsRefresh()) ProcessMainFormMessages();
}

}  // namespace

// Record 5 is the root folder on NTFS, hence its special name; number 42 gives "MFT 42".
std::unique_ptr<TNTFSDirectory> NewNumberFolder(uint64_t Number) {
    auto d = std::make_unique<TNTFSDirectory>();
    d->MFTfileRef = Number;
    const std::string name = "MFT " + Format("%u", Number);
    d->SetName(Number == 5 ? "(" + TranslateText("Root") + ") " + name : name);
    d->Expanded = 0;
    // The empty list marks the folder as read, so a walk does not load the children of record
    // Number from the disk.
    d->EnsureChildren();
    return d;
}

// Tests the name as stored on the disk, before ItemNameFromFileName replaces characters in it.
bool PassesFileMask(const TFileNameValue& Name) {
    const TOptions& o = DeviceOptions();
    if (!o.FindFilesMask) return true;
    return MatchesMaskList(NameToUtf8(Name.Name), o.FilesMaskList, U'?', false, U'*');
}

void ReadLostFolderChildren(TNTFSDirectory& Folder) {
    // Set before the index is read, so a folder whose index is unreadable ends up with an empty
    // list.
    Folder.Children = std::make_unique<TItemList>();
    bool first = true;
    Folder.ForEachNTFSDirEntry(
        [&](uint64_t Number, TBytes, const TFileNameValue& Name) {
            // Each index key names the folder that holds it, so the parent of the first entry is
            // this folder's own number. Later entries are not asked, even if the first one gave 0.
            if (first && Folder.MFTfileRef == 0) Folder.MFTfileRef = Name.ParentRef;
            first = false;
            // Each entry once: the DOS names of Win32 names are left out, POSIX
            // names (the only long name of files written by other systems) kept.
            if (Number < 16 || Number == Folder.MFTfileRef || Name.Namespace == NamespaceDos) return true;
            // Folders pass whatever the masks say, as files that match may lie inside them.
            if (!Name.IsDirectory() && !PassesFileMask(Name)) return true;
            // No record is passed, so the child's size, dates and attributes come from the index
            // key.
            AddChildFromRecord(Folder, Name, false, {}, Number);
            return true;
        },
        false);
}

// Goes through the number folders in Top and the folders found in them. Reading a folder changes
// that folder's own list and not the lists being looped over here.
void ReadFoundFolders(TCustomDirectory& Top, THashTable64& Table, TStatusDialog* Status, const char* Origin) {
    if (!Top.Children) return;
    for (auto& holder : *Top.Children) {
        TCustomDirectory* h = holder->AsDirectory();
        if (!h || !h->Children) continue;
        for (auto& c : *h->Children) {
            auto* found = dynamic_cast<TNTFSDirectory*>(c.get());
            if (!found) continue;
            // An exception costs the one damaged folder, and the loop goes on with the next.
            try {
                ReadLostFolderChildren(*found);
                // A number of 0 means that no entry told the folder's place, so there is nothing
                // to look it up by.
                if (found->MFTfileRef != 0) Table.Store(static_cast<int64_t>(found->MFTfileRef & 0x7FFFFFFFFFFFFFFFull), found);
            } catch (const std::exception& e) {
                DebugLogF(1, "%s: (Adding lost dirs) EXCEPTION occured %s at address %p", Origin, e.what(), nullptr);
            }
            if (Status && Status->Cancelled) return;
        }
        // One step per number folder, to match the dialog total that FindLostData sets from the
        // child count of Lost.
        PumpAndStep(Status);
    }
}

// Relies on ReadFoundFolders having filled Table before. Folders without children, and those whose
// number has no found folder, stay in Top.
void MergeFoundFolders(TCustomDirectory& Top, THashTable64& Table, TStatusDialog* Status, const char* Origin) {
    if (!Top.Children) return;
    // Emptied folders are noted here and removed after the loop, because erasing them at once
    // would shift the index i.
    std::unordered_set<const TCustomItem*> merged;
    for (size_t i = 0; i < Top.Children->size(); ++i) {
        try {
            auto* d = dynamic_cast<TNTFSDirectory*>((*Top.Children)[i].get());
            if (!d || !d->Children || d->Children->empty()) continue;
            auto* t = static_cast<TNTFSDirectory*>(Table.Lookup(static_cast<int64_t>(d->MFTfileRef & 0x7FFFFFFFFFFFFFFFull)));
            // The target must not be the folder or lie anywhere below it: its
            // children would then move below themselves.
            if (!t || IsAtOrBelow(t, d)) continue;
            // A found folder may have no list yet, and the loop below goes through it.
            t->EnsureChildren();
            for (auto& moving : *d->Children) {
                const bool isFile = moving->AsFile() != nullptr;
                const uint64_t size = isFile ? moving->AsFile()->Size : 0;
                const std::string name = moving->GetName();
                // A file found by its record has a sector but number 0, while its twin from the
                // index has the number. If "a.txt" of 500 bytes is in t with number 77, the moved
                // "a.txt" of 500 bytes replaces it, gets 77 and keeps its sector.
                uint64_t takeOver = 0;
                bool replaced = false;
                auto& list = *t->Children;
                for (auto it = list.begin(); it != list.end(); ++it) {
                    TCustomItem& old = **it;
                    // A folder and a file of the same name are different items and both stay.
                    if ((old.AsFile() != nullptr) != isFile || old.GetName() != name) continue;
                    if (isFile && old.AsFile()->Size != size) continue;
                    if (auto* f = dynamic_cast<TNTFSFile*>(&old)) takeOver = f->MFTfileRef;
                    // Has to come before the erase, which frees old and everything below it.
                    ForgetFoundFolders(old, Table, 0);
                    list.erase(it);
                    replaced = true;
                    // Erasing makes the iterator invalid, so the search ends with the first match.
                    break;
                }
                if (auto* f = dynamic_cast<TNTFSFile*>(moving.get()); f && replaced && takeOver != 0)
                    f->MFTfileRef = takeOver;
                t->AddChild(std::move(moving));
            }
            // The moves left null pointers in the list; they must not be met by a later walk.
            d->Children->clear();
            merged.insert(d);
        } catch (const std::exception& e) {
            DebugLogF(1, "%s: (merging dirs loop) EXCEPTION occured %s at address %p; i=%d", Origin, e.what(), nullptr,
                      i);
        }
        PumpAndStep(Status);
        if (Status && Status->Cancelled) break;
    }
    // Runs after a cancel too, so folders that were already emptied do not stay behind.
    std::erase_if(*Top.Children, [&](const auto& c) { return merged.count(c.get()) != 0; });
}

// Works in three steps: mark the clusters in use, scan the others for records and file signatures,
// then rebuild folders if the option is set. False means that nothing was searched, because of the
// geometry or the range dialog; a scan that the user cancels keeps its finds and still returns
// true.
bool TNTFSdrive::FindLostData() {
    DebugLog("TNTFSdrive.FindLostData: entered ---------------------------------------------------------------------",
             1);
    const uint32_t spc = Boot().SectorsPerCluster;
    const uint32_t bps = DeviceSectorSize();
    // These values are divisors or loop bounds further down, and CountOfClusters - 1 must leave at
    // least one cluster to search.
    if (CountOfClusters < 2 || spc == 0 || bps == 0 || BytesPerFileRecord == 0 || BytesPerCluster == 0) {
        DebugLog("TNTFSdrive.FindLostData: the drive has no usable geometry; nothing searched", 1);
        return false;
    }
    // Cluster 0 holds the boot sector and is left out. A volume of 1000 clusters is searched from
    // 1 to 999.
    uint64_t startClus = 1;
    uint64_t endClus = std::min<uint64_t>(CountOfClusters - 1, 0xFFFFFFFFull);
    if (FindLostDataParams.ShowRangeDialog && NtfsClusterRangeAsk) {
        uint64_t first = startClus, last = endClus;
        if (!NtfsClusterRangeAsk(first, last, BytesPerCluster)) return false;
        // The answer is cut to the volume: 0 to 5000 on 1000 clusters becomes 1 to 999. An empty
        // range is refused, since the counts below subtract startClus from endClus.
        startClus = std::max<uint64_t>(first, 1);
        endClus = std::min(last, endClus);
        if (endClus < startClus) return false;
    }
    DebugLogF(1, "TNTFSdrive.FindLostData: user selected findLostData (cluster %d - %d)...", startClus, endClus);
    CreateRootItems();
    // The finds of an earlier search are dropped here, after the dialog, so cancelling the dialog
    // leaves them in place.
    Lost->Clear();
    Lost->EnsureChildren();
    Lost->SetExpanded(false, false);
    OtherLost->Clear();
    OtherLost->EnsureChildren();
    OtherLost->SetExpanded(false, false);
    TStatusDialog* status = FindLostDataParams.StatusDialog;
    const std::string title = TranslateText("Find lost data - Please wait...");
    if (status) {
        status->Total = endClus - startClus + 1;
        status->Step = 1;
        status->UpdateInterval = 500;
        status->Start(title, "", "", "", "", true, false, true);
    }
    // The former cache setting is put back near the end. A return added between here and there
    // would have to restore it too.
    const bool oldCache = Device ? Device->SetUseCache(true) : false;
    const TOptions& options = DeviceOptions();

    // One bit for every cluster of the volume, whatever size the volume's
    // bitmap has.
    std::vector<uint8_t> scanned(CountOfClusters / 8 + 1, 0);
    bool cancelled = false;
    // Live runs do not overlap, so all of them together cover the volume at
    // most once: damaged records that claim more are not followed past a few
    // volumes' worth of marking.
    uint64_t markBudget = CountOfClusters * 4;
    // Sets the bits of all clusters that the record's non-resident attributes occupy within the
    // chosen range.
    auto markAttributes = [&](TBytes Record) {
        // The clusters of deleted records are free space: lost data may lie there.
        if ((LoadU16(Record, 22) & 1) == 0) return;
        ForEachAttribute(Record, [&](const TNtfsAttr& A) {
            if (!A.NonResident()) return true;
            const uint64_t bytes = AttrAllocatedSize(A);
            // Rounds up without a sum that could overflow: 10000 bytes in clusters of 4096 give 2
            // + 1 = 3.
            const uint64_t allocated = bytes / BytesPerCluster + (bytes % BytesPerCluster != 0);
            uint64_t counted = 0;
            TRunCursor c;
            while (counted < allocated && markBudget > 0 && NextRun(A, c)) {
                const uint64_t length = std::min<uint64_t>(c.Length, allocated - counted);
                // Sparse runs and runs that start outside the volume count towards the allocated
                // size but mark nothing.
                counted += length;
                if (c.Lcn == SparseLcn || static_cast<uint64_t>(c.Lcn) >= CountOfClusters) continue;
                const uint64_t first = static_cast<uint64_t>(c.Lcn);
                // Cut at the end of the volume and at the budget left: 100 clusters from 950 on a
                // volume of 1000 end at 1000, so 50 are marked.
                const uint64_t end = first + std::min({length, CountOfClusters - first, markBudget});
                // Charged for the whole run, even for the part outside the chosen range, so that
                // the limit holds for a narrow range as well.
                markBudget -= end - first;
                for (uint64_t k = std::max(first, startClus); k < end && k <= endClus; ++k) SetBit(scanned, k);
            }
            return true;
        });
    };
    // The volume's bitmap already has one bit per used cluster, which saves reading the whole MFT.
    // Clusters beyond its end keep bit 0 and are scanned.
    if (!Bitmap.empty()) {
        DebugLogF(1, "TNTFSdrive.FindLostData: copying MFT $bitmap data... clusBitmapSize=%d", Bitmap.size());
        std::memcpy(scanned.data(), Bitmap.data(), std::min(Bitmap.size(), scanned.size()));
    } else {
        DebugLog("TNTFSdrive.FindLostData: marking system files as scanned...", 1);
        TRecordBuffer rec = NewRecordBuffer();
        for (uint64_t n = 0; n < 16; ++n)
            if (ReadFileRecord(n, rec.data(), 0)) markAttributes(rec);
        DebugLog("TNTFSdrive.FindLostData: Marking all MFT entries as scanned, as their are not lost data...", 1);
        TRecordBuffer ext = NewRecordBuffer();
        const TNtfsAttr mftData = FindAttribute(MFTRecord0, AttrData, 0, 0, ext, 0, u"");
        // No more entries than the volume could hold.
        const uint64_t volumeRecords = CountOfClusters > UINT64_MAX / BytesPerCluster
                                           ? UINT64_MAX / BytesPerFileRecord
                                           : CountOfClusters * BytesPerCluster / BytesPerFileRecord;
        // The size comes from the disk and may be damaged, so the volume's capacity limits the
        // loop. An MFT of 1048576 bytes with records of 1024 has 1024 entries.
        const uint64_t entries = std::min(AttrDataSize(mftData) / BytesPerFileRecord, volumeRecords);
        DebugLogF(1, "TNTFSdrive.FindLostData: MFT entries: %d", entries);
        if (status) status->SetTexts("", TranslateText("Scanning:"), TranslateText("MFT entry:"), "", "");
        for (uint64_t n = 16; n < entries; ++n) {
            if (ReadFileRecord(n, rec.data(), 0)) markAttributes(rec);
            if (status && status->NeedsRefresh()) {
                status->SetTexts("", "", "", Format(" %d / %d", n, entries), "");
                ProcessMainFormMessages();
                if (status->Cancelled) {
                    // Kept apart from the dialog's own flag, which is cleared before the scan;
                    // this variable is what makes the scan be skipped.
                    cancelled = true;
                    break;
                }
            }
        }
    }
    uint64_t unused = 0;
    for (uint64_t c = startClus; c <= endClus; ++c) unused += !TestBit(scanned, c);
    DebugLogF(1, "TNTFSdrive.FindLostData: cluscount=%d, clusUnusedCount=%d (unused clusters will be scanned now)",
              CountOfClusters, unused);
    DebugLogF(1, "TNTFSdrive.FindLostData: used clusters: %d of %d", endClus - startClus + 1 - unused,
              endClus - startClus + 1);
    DebugLog("TNTFSdrive.FindLostData: Now find (really) lost data...", 1);
    if (status) {
        status->Cancelled = 0;
        status->Position = 0;
        // The dialog steps for unused clusters alone, so their count is the total.
        status->Total = unused;
        status->SetShowTime(true);
    }
    // A record smaller than a sector still takes one sector's place.
    const uint32_t secPerRecord = std::max<uint32_t>(1, SecPerFileRecord);
    // With 8 sectors per cluster and 2 per record there are 4 places to test. A record larger than
    // a cluster would give 0, so 1 is the least and the start of each cluster is tested.
    const uint32_t recPerCluster = std::max<uint32_t>(1, spc / secPerRecord);
    DebugLogF(1, "TNTFSdrive.FindLostData: MaxRecPerCluster=%d BytesPerCluster=%d BytesPerFileRecord=%d",
              recPerCluster, BytesPerCluster, BytesPerFileRecord);

    // Number folders by the parent number they stand for; the table found further down is keyed by
    // the folders' own numbers instead.
    THashTable64 table;
    std::unique_ptr<TRawAnalyser> raw;
    // Without the option raw stays null, and the signature scan is left out below.
    if (options.FindLostFiles && !cancelled) {
        raw = std::make_unique<TRawAnalyser>();
        raw->AnalyseSecStart(this, OtherLost.get());
    }
    // Gives the folder for a parent number and makes it on first use, so records with the same
    // parent end up together. Lost owns the folder.
    auto lostFolder = [&](uint64_t Number) -> TCustomDirectory* {
        const int64_t key = static_cast<int64_t>(Number & 0x7FFFFFFFFFFFFFFFull);
        if (auto* f = static_cast<TCustomDirectory*>(table.Lookup(key))) return f;
        auto made = NewNumberFolder(Number);
        made->Drive = this;
        auto* f = static_cast<TCustomDirectory*>(Lost->AddChild(std::move(made)));
        table.Store(key, f);
        return f;
    };

    std::vector<uint8_t> block(LostBlockClusters * BytesPerCluster);
    TRecordBuffer rec = NewRecordBuffer();
    uint64_t blockFirst = 0, blockCount = 0;  // the clusters the block holds
    uint64_t skipped = 0, lostDirs = 0, lostFiles = 0;
    uint32_t errors = 0;
    // The loop has no step of its own: c goes up by one at the end or on a used cluster, or is
    // moved on after a read error.
    for (uint64_t c = startClus; c <= endClus && !cancelled;) {
        if (status) {
            ProcessMainFormMessages();
            if (status->NeedsRefresh())
                status->SetTexts("", FormatUntrusted(TranslateText("Lost directories found: %D"), "Lost directories found: %D", lostDirs),
                                 FormatUntrusted(TranslateText("Lost files found: %D"), "Lost files found: %D", lostFiles),
                                 FormatUntrusted(TranslateText("Scanning cluster %D"), "Scanning cluster %D", c), "");
            if (status->Cancelled) {
                DebugLogF(1, "TNTFSdrive.FindLostData: user canceled at cluster: %d", c);
                break;
            }
        }
        if (TestBit(scanned, c)) {
            ++skipped;
            ++c;
            continue;
        }
        if (status) status->StepIt();
        SetBit(scanned, c);
        // Reading starts at c and takes up to 128 clusters, used ones included. After a read at
        // 300 the block serves 300 to 427, and cluster 500 needs a new read.
        if (blockCount == 0 || c < blockFirst || c >= blockFirst + blockCount) {
            const uint64_t n = std::min<uint64_t>(LostBlockClusters, endClus - c + 1);
            if (!ReadSecInto(n * spc, block.data(), block.size(), true, c * spc)) {
                DebugLogF(1,
                          "TNTFSdrive.FindLostData: error reading cluster block-scanclus=%d clustoread=%d - "
                          "MoveToReadableArea",
                          c, n);
                // A failed read may have overwritten the buffer, so the block no longer counts as
                // loaded.
                blockCount = 0;
                const uint64_t at = c;
                // Giving up when c has not moved forward prevents an endless retry of the same
                // cluster.
                if (!MoveToReadableArea(c, ++errors, endClus) || c <= at) {
                    DebugLogF(1,
                              "TNTFSdrive.FindLostData: to many read errors (errorCount=%d) / scanSec %d is near "
                              "endSec %d - giving up!scanclus=%d clustoread=%d",
                              errors, c * spc, endClus * spc, c, n);
                    break;
                }
                // c is already at its new place, which may be a used cluster, so it goes through
                // the tests above again.
                continue;
            }
            blockFirst = c;
            blockCount = n;
        }
        const uint64_t blockBytes = blockCount * spc * bps;
        const uint64_t clusterOfs = (c - blockFirst) * spc * bps;
        for (uint32_t p = 0; p < recPerCluster; ++p) {
            // The byte place of record p in the block: with 512-byte sectors and 2 sectors per
            // record, p = 3 lies 3072 bytes into the cluster.
            const uint64_t at = clusterOfs + uint64_t(p) * secPerRecord * bps;
            if (at + BytesPerFileRecord > blockBytes || !HasSignature(TBytes(block.data() + at, 4), "FILE")) continue;
            try {
                // The fixups change bytes, and the signature scan still needs the block as it was
                // read, so the record is copied first.
                std::memcpy(rec.data(), block.data() + at, BytesPerFileRecord);
                ApplyFixups(rec, BytesPerFileRecord);
                TFileNameValue name;
                if (!FindBestFileName(rec, name)) continue;
                // Copies of NTFS's own files are not lost data. The names count just directly
                // below the root, so a user's file of the same name elsewhere is kept.
                if (name.ParentRef == 5 && IsSystemFileName(name.Name)) continue;
                if (!name.IsDirectory()) {
                    if (!FindAttributeInRecord(rec, AttrData, 0, u"")) continue;
                    if (!PassesFileMask(name)) continue;
                }
                const bool deleted = !name.IsDirectory() && name.RealSize == 0;
                TCustomDirectory* folder = lostFolder(name.ParentRef);
                // The record's own number is not known here, so 0 is passed and the sector set
                // below tells where it lies.
                AddChildFromRecord(*folder, name, deleted, rec, 0);
                TCustomItem* item = folder->Children->back().get();
                // Counted from the start of the volume: cluster 1000 with 8 sectors each, p = 1
                // and 2 sectors per record give 8002.
                const uint64_t sector = c * spc + uint64_t(p) * secPerRecord;
                if (auto* d = dynamic_cast<TNTFSDirectory*>(item)) {
                    // The sector makes ForEachNTFSDirEntry read the record from this place. With
                    // the number at 0, ReadLostFolderChildren takes it from the first index entry.
                    d->MFTsec = sector;
                    d->MFTfileRef = 0;
                    ++lostDirs;
                } else if (auto* f = dynamic_cast<TNTFSFile*>(item)) {
                    f->MFTsec = sector;
                    ++lostFiles;
                }
            } catch (const std::exception& e) {
                DebugLogF(1, "TNTFSdrive.FindLostData: EXCEPTION occured %s at address %p (cluster %d)", e.what(),
                          nullptr, c);
            }
        }
        // A cluster that begins with an MFT record is not passed to the signature scan.
        if (raw && clusterOfs + 4 <= blockBytes && !HasSignature(TBytes(block.data() + clusterOfs, 4), "FILE")) {
            const uint64_t before = raw->FileCount;
            // The analyser gets everything up to the end of the block, not just this cluster, so a
            // file header can be judged by the data behind it. The limit keeps the cast to 32 bits
            // from losing bits.
            const uint64_t avail = std::min<uint64_t>(blockBytes - clusterOfs, UINT32_MAX);
            raw->AnalyseSec(Device, c * spc, block.data() + clusterOfs, static_cast<uint32_t>(avail));
            lostFiles += raw->FileCount - before;
        }
        ++c;
    }
    // Runs after a cancelled scan as well, so a started analyser is also stopped.
    if (raw) {
        if (status) status->SetTexts("", TranslateText("Detecting .MOF files (mainly Office files)"), "", "", "");
        raw->AnalyseSecStop(false);
    }
    DebugLog("TNTFSdrive.FindLostData: ...done with scanning clusters", 1);
    DebugLogF(1, "TNTFSdrive.FindLostData: %d clusters skipped, %d sectors skipped", skipped, skipped * spc);
    DebugLogF(1, "TNTFSdrive.FindLostData: %d items found", Lost->ChildCount());

    if (options.RebuildFolderStruc) {
        DebugLog("TNTFSdrive.FindLostData: Building dir structure: Adding lost directories' children...", 1);
        THashTable64 found;
        if (status) {
            // Cancelling the scan does not cancel the rebuilding, which starts with a cleared
            // flag. The flag is not cleared between the phases, so a cancel in phase 1 also cuts
            // phase 2 short.
            status->Cancelled = 0;
            status->Position = 0;
            status->Total = Lost->ChildCount();
            status->SetTexts("", FormatUntrusted(TranslateText("Phase %d of %d"), "Phase %d of %d", 1, 2), TranslateText("Building directory structure..."), "", "");
        }
        // Phase 1 has to run first, as it learns the numbers by which phase 2 finds its targets.
        ReadFoundFolders(*Lost, found, status, "TNTFSdirectory.FindLostData");
        DebugLog("TNTFSdrive.FindLostData: Building dir structure: Merging lost directories...", 1);
        if (status) {
            status->Position = 0;
            status->SetTexts("", FormatUntrusted(TranslateText("Phase %d of %d"), "Phase %d of %d", 2, 2), "", "", "");
        }
        MergeFoundFolders(*Lost, found, status, "TNTFSdirectory.FindLostData");
    }
    if (Device) Device->SetUseCache(oldCache);
    if (status) status->Close();
    DebugLog("TNTFSdrive.FindLostData: done ---------------------------------------------------------------------", 1);
    return true;
}

}  // namespace rec
