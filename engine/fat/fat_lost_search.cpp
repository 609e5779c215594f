/*
 * Finds folders and files of a FAT volume that its root no longer leads to. FindLostData settles a
 * cluster range, lets MarkDirectory walk the live tree and set a bit for the clusters it meets,
 * then examines what stayed unmarked: first the sectors before the data area (not on FAT32), then
 * the clusters of the range. A folder found this way goes into Lost and is walked at once, which
 * marks its contents and takes earlier finds that lie inside it off the list. The bitmap and the
 * index FLostAt are shared by these steps; removals leave empty slots in Lost until PackLost
 * closes them.
 */
#include "engine/fat/fat_lost_search.h"

#include <algorithm>
#include <bit>
#include <string>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/cluster_dialog.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/fat/fat_items.h"
#include "engine/raw/raw_analyser.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/translation.h"

namespace rec {

namespace {

const std::string kDashes(69, '-');

template <typename... A>
std::string Translated(const char* English, const A&... Args) {
    return FormatUntrusted(TranslateText(English), English, Args...);
}

// The last sector of the fixed root area that the mounted root reads: its
// entries run up to the first that starts with 0.
uint64_t LastLiveRootSector(TFATdrive& Drive) {
    TDirCursor c = Drive.StartCursor(0, Drive.FirstRootDirSecNum);
    TDirEntry e;
    // This value stands when no record can be read, so the first root sector counts as live in any
    // case.
    uint64_t last = Drive.FirstRootDirSecNum;
    while (Drive.GetNextRecord(c, false, e)) {
        // Taken before the test for the end mark, so the sector that holds the end mark still
        // belongs to the live root.
        last = c.Sector;
        if (e[0] == 0) break;
    }
    return last;
}

}  // namespace

uint64_t TClusterBitmap::CountBits() const {
    uint64_t n = 0;
    for (uint64_t w : FWords) n += static_cast<uint64_t>(std::popcount(w));
    return n;
}

// Gives the highest cluster number that lies wholly within both the partition and the device, or 0
// when there is none. Numbering starts at 2, so n clusters end at n + 1. With 10000 sectors, data
// from sector 100 and 8 sectors per cluster, 9900 / 8 gives 1237 whole clusters and the result
// 1238, unless CountOfClusters is smaller.
uint32_t LastClusterOfVolume(const TFATdrive& Drive) {
    const uint64_t spc = Drive.Boot.BPB_SecPerClus();
    if (spc == 0 || Drive.CountOfClusters == 0) return 0;
    uint64_t sectors = Drive.PartSectors;
    if (Drive.Device) {
        // A partition that starts behind the end of the device has 0 sectors; the plain unsigned
        // difference would wrap to a huge number.
        const uint64_t onDevice = Drive.Device->TotalSec > Drive.PartOfs ? Drive.Device->TotalSec - Drive.PartOfs : 0;
        // With PartSectors 0 the room on the device decides alone.
        sectors = sectors ? std::min(sectors, onDevice) : onDevice;
    }
    if (sectors <= Drive.FirstDataSector) return 0;
    const uint64_t clusters = std::min<uint64_t>(Drive.CountOfClusters, (sectors - Drive.FirstDataSector) / spc);
    if (clusters == 0) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(clusters + 1, 0xFFFFFFFEu));
}

// The bitmap is indexed by the cluster number itself, not by its distance from First, so it must
// reach bit Last. The sum is made in 64 bits and cannot wrap.
TFATLostSearch::TFATLostSearch(TFATdrive& Drive, uint32_t First, uint32_t Last, TStatusDialog* Status)
    : Bitmap(uint64_t{Last} + 2), FDrive(Drive), FFirst(First), FLast(Last), FStatus(Status) {}

// Without a status window the search cannot be cancelled and runs to its end.
bool TFATLostSearch::Cancelled() const { return FStatus && FStatus->Cancelled; }

void TFATLostSearch::Step() {
    if (FStatus) FStatus->StepIt();
}

void TFATLostSearch::Refresh(uint32_t Cluster, uint64_t Sector) {
    if (!FStatus || !FStatus->NeedsRefresh()) return;
    const std::string text = Cluster != 0 ? Translated("Scanning cluster %d (sub-directory)", Cluster)
                                          : Translated("Scanning sector %d (sub-directory)", Sector);
    FStatus->SetTexts("", text, "", "", "");
    ProcessMainFormMessages();
}

// The top bit keeps the two kinds of place apart in one index: cluster 5 gives 0x8000000000000005,
// sector 5 gives 5.
uint64_t TFATLostSearch::LostKey(uint32_t Cluster, uint64_t Sector) {
    return Cluster != 0 ? (uint64_t{1} << 63) | Cluster : Sector & ~(uint64_t{1} << 63);
}

// Lost owns the new folder; the pointer returned is for setting flags right away, as a later
// RemoveLostFolder destroys the object. A folder is placed either by its cluster or, with Cluster
// 0, by its sector, never by both.
TFATDirectory* TFATLostSearch::AddLostFolder(uint32_t Cluster, uint64_t Sector, bool RootLike) {
    auto d = std::make_unique<TFATDirectory>();
    d->Drive = &FDrive;
    d->Flags = ifLost;
    d->Expanded = 0;
    d->FirstCluster = Cluster;
    d->FirstSector = Cluster != 0 ? 0 : Sector;
    if (Cluster == 0)
        d->SetName(Translated("sector %D (root)", Sector));
    else if (RootLike)
        d->SetName("(" + TranslateText("Root") + ") cluster " + std::to_string(Cluster));
    else
        d->SetName("cluster " + std::to_string(Cluster));
    TItemList& list = FDrive.Lost->EnsureChildren();
    // The size before the insertion is the slot the folder gets, so this must come before
    // AddChild.
    FLostAt.emplace(LostKey(Cluster, d->FirstSector), list.size());
    ++FLostLive;
    return static_cast<TFATDirectory*>(FDrive.Lost->AddChild(std::move(d)));
}

// Empties the slots of the folders at this place but keeps the list at its length. Erasing them
// would shift the later items and make their positions in FLostAt wrong. Until PackLost has run,
// code that walks Lost must expect null items.
void TFATLostSearch::RemoveLostFolder(uint32_t Cluster, uint64_t Sector) {
    if (!FDrive.Lost || !FDrive.Lost->Children) return;
    const auto [from, to] = FLostAt.equal_range(LostKey(Cluster, Cluster != 0 ? 0 : Sector));
    if (from == to) return;
    TItemList& list = *FDrive.Lost->Children;
    for (auto it = from; it != to; ++it) {
        if (it->second < list.size() && list[it->second]) {
            list[it->second].reset();
            --FLostLive;
            FHoles = true;
        }
    }
    FLostAt.erase(from, to);
}

// Closing the gaps moves items, so the index is built anew from their places in the packed list.
void TFATLostSearch::PackLost() {
    if (!FHoles || !FDrive.Lost || !FDrive.Lost->Children) return;
    TItemList& list = *FDrive.Lost->Children;
    std::erase_if(list, [](const std::unique_ptr<TCustomItem>& I) { return !I; });
    FLostAt.clear();
    for (size_t i = 0; i < list.size(); ++i)
        if (auto* d = dynamic_cast<TFATDirectory*>(list[i].get())) FLostAt.emplace(LostKey(d->FirstCluster, d->FirstSector), i);
    FHoles = false;
}

void TFATLostSearch::MarkChain(uint32_t Cluster) {
    // The bits end a looping chain: a cluster marked once stops the walk.
    const uint8_t fat = FDrive.UseFAT;
    for (uint32_t c = Cluster; InRange(c) && !Bitmap.TestBit(c);) {
        Bitmap.SetBit(c);
        Step();
        // With UseFAT 0 no FAT copy is followed, and only the first cluster of the file is marked.
        if (fat == 0) break;
        // UseFAT counts the copies from 1, GetFAT from 0. An entry that is neither free nor an end
        // is followed, and the loop condition judges the number: 5 -> 9 -> 5 marks 5 and 9 and
        // stops on coming back to 5.
        const uint32_t next = FDrive.GetFAT(c, fat - 1u);
        const uint8_t kind = TFATAnalyser::ClassifyEntry(FDrive.FATtype, next);
        if (kind == ecFree || kind == ecEnd) break;
        c = next;
    }
}

// Walks the folder and everything below it, marking the clusters of folders and files. A set bit
// means that the scan in FindLostData will pass over the cluster.
void TFATLostSearch::MarkDirectory(uint32_t Cluster, uint64_t Sector, bool RemoveFromLost) {
    struct TPending {
        uint32_t Cluster;
        uint64_t Sector;
        bool RemoveFromLost;
    };
    // An explicit stack: a deep or looping tree cannot exhaust the call stack,
    // and every folder is pushed at most once (its bit is set when pushed).
    std::vector<TPending> todo{{Cluster, Sector, RemoveFromLost}};
    Bitmap.SetBit(Cluster);
    const bool useFAT = FDrive.UseFAT > 0;
    while (!todo.empty() && !Cancelled()) {
        const TPending f = todo.back();
        todo.pop_back();
        Refresh(f.Cluster, f.Sector);
        // False only for the folder the walk starts from: FindLostData has just put it into Lost,
        // and it must stay there.
        if (f.RemoveFromLost) RemoveLostFolder(f.Cluster, f.Sector);
        TDirCursor cursor = FDrive.StartCursor(f.Cluster, f.Sector);
        uint32_t current = f.Cluster;
        std::string name;
        TDirEntry e;
        while (FDrive.GetNextEntry(cursor, useFAT, true, name, e)) {
            // The first cluster was marked when the folder was pushed, so only a change of cluster
            // is tested. A cluster that is marked already or lies out of range ends this folder,
            // which also stops a chain that loops.
            if (cursor.Cluster != current) {
                current = cursor.Cluster;
                if (!InRange(current) || Bitmap.TestBit(current)) break;
                Bitmap.SetBit(current);
                Step();
            }
            if (!TFATAnalyser::IsValidEntry(e, FDrive.CountOfClusters)) continue;
            const TDirEntryView v{e};
            const uint32_t c = v.FirstCluster();
            if (v.Attr() & faDirectory) {
                // These entries lead to the folder itself and to its parent, so following them
                // would leave the part of the tree being walked.
                if (name == "." || name == "..") continue;
                if (!InRange(c)) continue;
                const bool marked = Bitmap.TestBit(c);
                // The start folder is left out, since an entry deep in its own tree that points
                // back to it would otherwise take it off the list.
                const bool wasLost = c != Cluster && FLostAt.count(LostKey(c, 0)) != 0;
                if (marked && !wasLost) continue;
                uint32_t parent = 0;
                // The entry's word is not enough; the cluster must look like the start of a
                // folder. If it does not, its bit stays clear and the scan can still examine it.
                if (!FDrive.Analyser.IsSubdirectoryStart(FDrive, c, 0, parent)) continue;
                // A folder found lost earlier is listed inside this one now.
                if (wasLost) RemoveLostFolder(c, 0);
                // A folder that was listed as lost had its contents walked when it was found, so
                // leaving the list is all that remains to do.
                if (marked) continue;
                Bitmap.SetBit(c);
                Step();
                todo.push_back({c, 0, true});
            } else if (!(v.Attr() & faVolumeLabel)) {
                // A file entry claims this cluster as its start, so a folder listed there earlier
                // is withdrawn before the chain is marked.
                RemoveLostFolder(c, 0);
                MarkChain(c);
            }
        }
    }
}

// Returns false when the range window is cancelled, the range is refused or an exception ends the
// search. A search cancelled while it runs returns true, and what it found up to then stays in the
// lists.
bool TFATdrive::FindLostData() {
    try {
        const TOptions& opt = DeviceOptions();
        TStatusDialog* status = FindLostDataParams.StatusDialog;
        const uint32_t limit = LastClusterOfVolume(*this);
        uint32_t first = 2, last = limit;
        if (FindLostDataParams.ShowRangeDialog && ClusterDialog) {
            ClusterDialog->StartClus = 2;
            ClusterDialog->EndClus = limit;
            ClusterDialog->BytesPerCluster = BytePerClus;
            if (!ClusterDialog->Execute()) return false;
            // Whatever the window hands back stays within the volume.
            first = std::max<uint32_t>(ClusterDialog->StartClus, 2);
            // Entering 0 to 999999 on a volume whose last cluster is 1238 gives 2 to 1238.
            last = std::min(ClusterDialog->EndClus, limit);
        }
        DebugLog(kDashes, 1);
        DebugLogF(1, "TFATdrive.FindLostData: User selected FindLostData (cluster %d - %d)...", first, last);
        // A volume without usable clusters has limit 0 and stops here (2 >= 0), before the results
        // of an earlier search are cleared.
        if (first >= last || !Lost || !OtherLost) return false;

        Lost->Clear();
        OtherLost->Clear();
        Lost->EnsureChildren();
        OtherLost->EnsureChildren();
        Lost->Expanded = OtherLost->Expanded = 0;
        TMainFormDisabled disabled;
        if (status) {
            status->Total = uint64_t{last} - first + 1;
            status->Step = 1;
            status->UpdateInterval = 500;
            status->Start(TranslateText("Find lost data - Please wait..."), "", "", "", "", true, true, true);
            status->Show();
        }
        const bool cacheBefore = Device ? Device->UseCache != 0 : false;
        TFATLostSearch search(*this, first, last, status);
        DebugLog("TFATdrive.FindLostData: Scanning and marking all directories accessible by root...", 1);
        {
            TCacheSwitch off(Device, false);
            // This must come before any scanning: what the root reaches is known as used only
            // through the bits set here. A root without a cluster number is given by its first
            // sector.
            search.MarkDirectory(RootClus, RootClus != 0 ? 0 : FirstRootDirSecNum, false);
        }
        if (Device) Device->SetUseCache(true);
        DebugLogF(1, "TFATdrive.FindLostData: Used clusters: %d of %d", search.Bitmap.CountBits(), search.Bitmap.Size());

        bool scanned = false;
        uint32_t at = first;
        if (!search.Cancelled()) {
            // On FAT32 the root is an ordinary cluster chain, so there is no fixed root area to
            // look through.
            if (FATtype != ftFAT32) {
                const uint64_t from = uint64_t{Boot.BPB_RsvdSecCnt()} + FATsectors;
                DebugLogF(1,
                          "TFATdrive.FindLostData: Scanning region between last FAT and data area, sectors %d - %d "
                          "(there will be the root)...",
                          from, FirstDataSector);
                // The sectors the mounted root shows are not lost.
                const uint64_t liveEnd = LastLiveRootSector(*this);
                for (uint64_t s = from; s <= FirstDataSector && !search.Cancelled(); ++s) {
                    ProcessMainFormMessages();
                    uint32_t parent = 0;
                    const bool live = s >= FirstRootDirSecNum && s <= liveEnd;
                    // A sector that begins a subdirectory is no root. What remains and still reads
                    // as directory entries is listed by its sector, with cluster 0.
                    if (!live && !Analyser.IsSubdirectoryStart(*this, 0, s, parent) &&
                        Analyser.IsDirectoryCluster(*this, 0, s)) {
                        search.AddLostFolder(0, s, false);
                        TCacheSwitch off(Device, false);
                        search.MarkDirectory(0, s, false);
                    }
                    if (status && status->NeedsRefresh()) {
                        status->SetTexts("", Translated("Lost directories found: %D", search.LostCount()),
                                         Translated("Scanning sector %D", s), "", "");
                        ProcessMainFormMessages();
                    }
                }
            }
            DebugLogF(1, "TFATdrive.FindLostData:: Scanning clusters and finding files/directories, clusters %d - %d...",
                      first, last);
            scanned = true;
            std::unique_ptr<TRawAnalyser> raw;
            std::vector<uint8_t> buffer;
            const uint32_t spc = Boot.BPB_SecPerClus();
            const uint32_t clusterBytes = spc * BytesPerSector();
            if (opt.FindLostFiles && clusterBytes > 0) {
                raw = std::make_unique<TRawAnalyser>();
                raw->AnalyseSecStart(this, OtherLost.get());
                buffer.resize(clusterBytes);
            }
            // Bad marks are looked up in the copy in use (UseFAT 2 means copy 1), or in the first
            // copy when none is chosen.
            const uint8_t badCopy = UseFAT > 0 ? UseFAT - 1 : 0;
            for (uint64_t c64 = first; c64 <= last; ++c64) {
                const uint32_t c = static_cast<uint32_t>(c64);
                at = c;
                try {
                    ProcessMainFormMessages();
                    // Marked clusters belong to the live tree or to a lost folder walked earlier
                    // in this loop.
                    if (!search.Bitmap.TestBit(c)) {
                        search.Bitmap.SetBit(c);
                        const bool bad =
                            SkipBadClus && TFATAnalyser::ClassifyEntry(FATtype, GetFAT(c, badCopy)) == ecBad;
                        if (!bad) {
                            uint32_t parent = 0, own = 0;
                            const bool subdir = Analyser.IsSubdirectoryStart(*this, c, 0, parent, &own) &&
                                                !Analyser.IsEmptySubdirectory(*this, c, 0);
                            // A root has no "." entry to be known by, so a single volume label
                            // among its entries is asked for as well.
                            const bool rootLike = !subdir && Analyser.IsDirectoryCluster(*this, c, 0) &&
                                                  Analyser.HasOneVolumeLabel(*this, c, 0);
                            if (subdir || rootLike) {
                                TFATDirectory* lost = search.AddLostFolder(c, 0, rootLike);
                                // The "." entry names the folder's own cluster. If it says 40
                                // while the folder was found at 52, cluster numbers meant other
                                // places when it was written.
                                if (subdir && own != c) lost->Flags |= ifOtherGeometry;
                                TCacheSwitch off(Device, false);
                                // Walking at once keeps the order of finds from mattering: a child
                                // found at cluster 10 is listed first, then leaves the list when
                                // its parent at 30 is walked, while a child at 50 is marked and
                                // never listed.
                                search.MarkDirectory(c, 0, false);
                            } else if (raw) {
                                const uint64_t sector = ClusterToSector(c);
                                // The analyser gets whole clusters, and one that cannot be read is
                                // left out.
                                if (ReadSec(spc, buffer.data(), false, sector))
                                    raw->AnalyseSec(Device, sector, buffer.data(),
                                                    static_cast<uint32_t>(buffer.size()));
                            }
                        }
                    }
                } catch (const std::exception&) {
                    // One cluster that cannot be examined does not end the search.
                }
                if (status) {
                    status->StepIt();
                    if (status->NeedsRefresh()) {
                        uint32_t dirs = 0, files = 0;
                        for (const auto& i : *Lost->Children) {
                            // Slots emptied by RemoveLostFolder are null; both casts then give
                            // null, and the slot is counted as neither.
                            if (dynamic_cast<TFATDirectory*>(i.get())) ++dirs;
                            else if (dynamic_cast<TFATFile*>(i.get())) ++files;
                        }
                        status->SetTexts("", Translated("Lost directories found: %D", dirs),
                                         Translated("Lost files found: %D", files), Translated("Scanning cluster %D", c),
                                         "");
                        ProcessMainFormMessages();
                    }
                }
                if (search.Cancelled()) break;
            }
            // Cancelling leaves the loop by break, so the analyser is stopped in that case too.
            if (raw) raw->AnalyseSecStop(false);
        }
        // Must run before the items are counted below and before the list is used elsewhere, as it
        // may still hold empty slots.
        search.PackLost();
        // Still false when the search was cancelled during the walk from the root; no cluster was
        // scanned then.
        if (scanned) {
            if (search.Cancelled())
                DebugLogF(1, "TFATdrive.FindLostData: User Canceled at cluster: %d", at);
            else
                DebugLog("TFATdrive.FindLostData ...done (scanning clusters)", 1);
            DebugLogF(1, "%d items found", Lost->ChildCount());
        }
        DebugLog("TFATdrive.FindLostData ...done (Finding lost data)", 1);
        DebugLog(kDashes, 1);
        DebugLog("", 1);
        if (Device) Device->SetUseCache(cacheBefore);
        if (status) status->Close();
        return true;
    } catch (const std::exception& e) {
        DebugLogF(1, "TFATdrive.FindLostData: EXCEPTION occured: %s at address: %p", e.what(),
                  static_cast<const void*>(__builtin_return_address(0)));
        return false;
    }
}

}  // namespace rec
