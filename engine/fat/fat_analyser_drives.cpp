// The end of the FAT analyser's scan: a last drive with a rebuilt boot sector
// for the FAT still followed, and drives built around the data starts of the
// folders found, their folders merged into trees.
#include <algorithm>
#include <cstring>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/fat/fat_analyser.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/translation.h"

namespace rec {

namespace {

const void* ReturnAddress() { return __builtin_return_address(0); }

// Drives made at most at the end of one scan.
constexpr size_t kMaxRebuiltDrives = 4096;
constexpr int64_t kTopBit = int64_t{1} << 31;

void SetDriveBelow(TCustomDirectory& Folder, TCustomDrive* Drive) {
    Folder.Drive = Drive;
    if (!Folder.Children) return;
    for (auto& c : *Folder.Children)
        if (dynamic_cast<TFATDirectory*>(c.get()) || dynamic_cast<TFATFile*>(c.get())) c->Drive = Drive;
}

// One rebuilt drive and the parent folders made below its root, by cluster.
struct TRebuilt {
    std::unique_ptr<TFATdrive> Drive;
    std::unordered_map<uint32_t, TFATDirectory*> Parents;
};

TFATDirectory* FindOrAddParentFolder(TRebuilt& R, uint32_t Cluster) {
    auto it = R.Parents.find(Cluster);
    if (it != R.Parents.end()) return it->second;
    auto p = std::make_unique<TFATDirectory>();
    p->FirstCluster = Cluster;
    p->SetName("cluster " + std::to_string(Cluster));
    p->Drive = R.Drive.get();
    p->EnsureChildren();
    auto* made = static_cast<TFATDirectory*>(R.Drive->Root->AddChild(std::move(p)));
    R.Parents.emplace(Cluster, made);
    return made;
}

// Folders by first cluster, each cluster's in the order entered.
class TFolderTable {
public:
    void Insert(uint32_t Cluster, TFATDirectory* Folder) { FMap[Cluster].push_back(Folder); }
    TFATDirectory* Lookup(uint32_t Cluster) const {
        auto it = FMap.find(Cluster);
        return it == FMap.end() || it->second.empty() ? nullptr : it->second.front();
    }
    void Remove(uint32_t Cluster, const TFATDirectory* Folder) {
        auto it = FMap.find(Cluster);
        if (it != FMap.end()) std::erase(it->second, Folder);
    }

private:
    std::unordered_map<uint32_t, std::vector<TFATDirectory*>> FMap;
};

// Every folder of the table that lies in Folder's tree leaves the table, so
// that nothing freed is found again.
void ForgetTree(TFolderTable& H, TCustomDirectory& Folder) {
    std::vector<std::pair<TCustomDirectory*, int>> todo{{&Folder, 0}};
    while (!todo.empty()) {
        auto [d, level] = todo.back();
        todo.pop_back();
        if (auto* f = dynamic_cast<TFATDirectory*>(d)) H.Remove(f->FirstCluster, f);
        if (!d->Children || level >= MaxDirDepth) continue;
        for (auto& c : *d->Children)
            if (TCustomDirectory* sub = c->AsDirectory()) todo.push_back({sub, level + 1});
    }
}

// Folder is Item or one of Item's ancestors (or the climb is too deep to tell).
bool IsAncestorOrSelf(const TCustomDirectory* Folder, const TCustomItem* Item) {
    int level = 0;
    for (const TCustomDirectory* p = Item->Parent; p; p = p->Parent) {
        if (p == Folder || ++level > MaxDirDepth) return true;
    }
    return Item == Folder;
}

void MergeDrive(TFATdrive& R, TStatusDialog* Status) {
    DebugLogTimeF(1, "TFATAnalyser.CreateDrivesForDirFound: Rebuilding tree for drive with PartOfs: %d...", R.PartOfs);
    TItemList& top = R.Root->EnsureChildren();
    DebugLogTimeF(1, "TFATAnalyser.CreateDrivesForDirFound: Building hashtable (for non-root directories %d)",
                  top.size());
    TFolderTable h;
    for (auto& p : top) {
        auto* pd = dynamic_cast<TFATDirectory*>(p.get());
        if (!pd || pd->FirstSector != 0 || !pd->Children) continue;
        for (auto& x : *pd->Children)
            if (auto* xd = dynamic_cast<TFATDirectory*>(x.get()); xd && int64_t{xd->FirstCluster} < kTopBit)
                h.Insert(xd->FirstCluster, xd);
    }
    if (Status) {
        Status->Reset();
        Status->Total = top.size();
        Status->Step = 1;
        Status->UpdateInterval = 500;
        Status->Start(TranslateText("Find lost data - Please wait..."), TranslateText("Building directory structure..."),
                      "", "", "", true, true, true);
        Status->Show();
    }
    DebugLogTimeF(1, "TFATAnalyser.CreateDrivesForDirFound: Merging directories (%d)...", top.size());
    for (size_t i = 0; i < top.size(); ++i) {
        auto* q = dynamic_cast<TFATDirectory*>(top[i].get());
        if (q && q->FirstSector == 0 && int64_t{q->FirstCluster} < kTopBit && q->Children) {
            TFATDirectory* x = h.Lookup(q->FirstCluster);
            // Merging Q into a folder of its own tree would make a loop.
            if (x && x != q && !IsAncestorOrSelf(q, x)) {
                x->EnsureChildren();
                for (auto& c : *q->Children) {
                    auto* cd = dynamic_cast<TFATDirectory*>(c.get());
                    auto* y = cd ? dynamic_cast<TFATDirectory*>(x->FindChildByCluster(cd->FirstCluster, true)) : nullptr;
                    if (y) {
                        auto slot = std::find_if(x->Children->begin(), x->Children->end(),
                                                 [y](const std::unique_ptr<TCustomItem>& I) { return I.get() == y; });
                        cd->SetName(y->StoredName());
                        cd->Parent = x;
                        ForgetTree(h, *y);
                        *slot = std::move(c);  // frees Y
                    } else {
                        x->AddChild(std::move(c));
                    }
                }
                q->Children->clear();
                ForgetTree(h, *q);
                top[i].reset();
            }
        }
        if (Status) {
            Status->StepIt();
            if (Status->NeedsRefresh()) {
                ProcessMainFormMessages();
                if (Status->Cancelled) break;
            }
        }
    }
    DebugLogTime("TFATAnalyser.CreateDrivesForDirFound... phase done", 1);
    std::erase_if(top, [](const std::unique_ptr<TCustomItem>& I) { return !I; });
}

}  // namespace

const TLostFAT* TFATAnalyser::FindFATBefore(uint64_t Sector) const {
    // FATList is in ascending order: the scan meets the FATs so.
    auto past = std::partition_point(FATList.begin(), FATList.end(),
                                     [Sector](const TLostFAT& F) { return F.Start < Sector; });
    return past == FATList.begin() ? nullptr : &*std::prev(past);
}

std::vector<TLostFAT> TFATAnalyser::VolumeFATs(const std::vector<TLostFAT>& Sorted) {
    std::vector<TLostFAT> kept;
    uint64_t dataEnd = 0;  // past the least extent of the last FAT with a copy: one sector a cluster
    for (const TLostFAT& f : Sorted) {
        if (f.Copies < 2 && f.Start < dataEnd) continue;
        kept.push_back(f);
        if (f.Copies >= 2 && f.Size != 0) {
            const uint64_t clusters = f.Clusters != 0 ? f.Clusters : ClustersOfFAT(f.Type, f.Size);
            dataEnd = std::max(dataEnd, f.Start + f.Size * f.Copies + clusters);
        }
    }
    return kept;
}

std::vector<TFolderGeometry> TFATAnalyser::FindFolderGeometries() const {
    const uint64_t total = Device ? Device->TotalSec : 0;
    // Each folder votes for every (FAT, cluster size, data start) its "."
    // entry allows; two folders of one volume meet only at its own.
    struct TCandidate {
        const TLostFAT* FAT;
        uint16_t SecPerClus;
        uint64_t DataStart;
        std::vector<size_t> Folders;
        size_t Live = 0;  // folders not yet given to another geometry
    };
    std::vector<TCandidate> candidates;
    std::unordered_map<std::string, size_t> index;
    std::vector<std::vector<size_t>> votes(SubdirList.size());
    for (size_t i = 0; i < SubdirList.size(); ++i) {
        const TFATDirectory* d = SubdirList[i].Dir.get();
        if (!d || d->FirstCluster < 2) continue;
        const TLostFAT* f = FindFATBefore(d->FirstSector);
        if (f && f->Start == 0) f = nullptr;  // no sector before it for the boot sector
        for (uint16_t spc = 1; spc <= 128; spc = static_cast<uint16_t>(spc * 2)) {
            const int64_t start = static_cast<int64_t>(d->FirstSector) - (int64_t{d->FirstCluster} - 2) * spc;
            if (start < 1 || static_cast<uint64_t>(start) >= total) continue;
            if (f && static_cast<uint64_t>(start) <= f->Start) continue;  // data lies behind its FAT
            std::string key(sizeof(size_t) + sizeof(spc) + sizeof(start), '\0');
            const size_t fatNo = f ? static_cast<size_t>(f - FATList.data()) : SIZE_MAX;
            std::memcpy(key.data(), &fatNo, sizeof fatNo);
            std::memcpy(key.data() + sizeof fatNo, &spc, sizeof spc);
            std::memcpy(key.data() + sizeof fatNo + sizeof spc, &start, sizeof start);
            auto [it, isNew] = index.try_emplace(std::move(key), candidates.size());
            if (isNew) candidates.push_back({f, spc, static_cast<uint64_t>(start), {}, 0});
            candidates[it->second].Folders.push_back(i);
            ++candidates[it->second].Live;
            votes[i].push_back(it->second);
        }
    }
    // The geometry with the most folders takes them; the others lose their
    // votes, and so on while two folders still agree.
    using TRank = std::tuple<size_t, int, size_t>;  // live folders, smaller cluster first, candidate
    std::priority_queue<TRank> queue;
    for (size_t c = 0; c < candidates.size(); ++c)
        if (candidates[c].Live >= 2) queue.push({candidates[c].Live, -candidates[c].SecPerClus, c});
    std::vector<bool> taken(SubdirList.size(), false);
    std::vector<TFolderGeometry> result;
    while (!queue.empty()) {
        const auto [live, rank, c] = queue.top();
        queue.pop();
        TCandidate& k = candidates[c];
        if (k.Live != live) {
            if (k.Live >= 2) queue.push({k.Live, rank, c});
            continue;
        }
        TFolderGeometry g{k.FAT, k.SecPerClus, k.DataStart, {}};
        for (size_t i : k.Folders) {
            if (taken[i]) continue;
            taken[i] = true;
            g.Folders.push_back(i);
            for (size_t other : votes[i]) --candidates[other].Live;
        }
        result.push_back(std::move(g));
    }
    return result;
}

std::pair<size_t, size_t> TFATAnalyser::ChainsAgreeing(TFATdrive& Drive,
                                                      const std::vector<const TFATDirectory*>& Folders) {
    constexpr size_t kMaxFiles = 256;
    const uint64_t bytes = uint64_t{Drive.Boot.BPB_SecPerClus()} * 512;
    size_t agree = 0, disagree = 0;
    if (bytes == 0 || Drive.UseFAT == 0) return {0, 0};
    for (const TFATDirectory* d : Folders) {
        if (!d || !d->Children) continue;
        for (const auto& c : *d->Children) {
            const auto* f = dynamic_cast<const TFATFile*>(c.get());
            if (!f || f->IsDeleted() || f->Size == 0 || f->FirstCluster < 2) continue;
            if (agree + disagree >= kMaxFiles) return {agree, disagree};
            const uint64_t n = Drive.ChainClusters(f->FirstCluster, 1, true, f->Size / bytes + 2);
            if (n > 0 && (n - 1) * bytes < f->Size && f->Size <= n * bytes)
                ++agree;
            else
                ++disagree;
        }
    }
    return {agree, disagree};
}

std::unique_ptr<TFATdrive> TFATAnalyser::BuildFolderDrive(const TFolderGeometry& G, int Number) const {
    const uint64_t total = Device ? Device->TotalSec : 0;
    const uint64_t s = G.DataStart;
    const uint16_t c = G.SecPerClus;
    DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: Creating drive, firstDataSec: %d", s);
    const TLostFAT* f = G.FAT;
    // The volume ends before the next FAT on the device at the latest.
    auto next = std::partition_point(FATList.begin(), FATList.end(), [s](const TLostFAT& F) { return F.Start <= s; });
    const uint64_t limit = next == FATList.end() ? total : std::min(total, next->Start);
    uint64_t clusters = limit > s ? (limit - s) / c : 0;
    auto drive = std::make_unique<TFATdrive>();
    drive->Device = Device;
    if (f) {
        DebugLogF(1,
                  "TFATAnalyser.CreateDrivesForDirFound: FAT found, type: %d, oneFATsecSize: %d, NumberOfFATsFound: %d, "
                  "ClusterCount: %d",
                  f->Type, f->Size, f->Copies, f->Clusters);
        const uint64_t held = f->Clusters != 0 ? f->Clusters : f->Size != 0 ? ClustersOfFAT(f->Type, f->Size) : 0;
        if (held != 0) clusters = std::min(clusters, held);
        BuildBootSector(Device, drive->Boot, f->Type, c, 0, 0, f->Size, f->Copies, clusters);
        drive->Flags = dfRebuilt;
        drive->PosBootSec = drive->PartOfs = f->Start - 1;
    } else {
        DebugLog("TFATAnalyser.CreateDrivesForDirFound: No FAT found!", 1);
        BuildBootSector(Device, drive->Boot, ftFAT32, c, 0, 0, 1, 0, 0);
        drive->Flags = dfRebuilt | dfFoundByScan;
        drive->PosBootSec = drive->PartOfs = s - 1;
    }
    drive->PartSectors = total - drive->PartOfs + 1;
    drive->CalcDriveInfo(true);
    // What the folders gave holds over the rebuilt block's derived values;
    // the FAT's type is the one its cluster count gives, as on any mount.
    if (!f) drive->FATtype = ftFAT32;
    drive->FirstDataSector = s - drive->PartOfs;
    drive->CountOfClusters = static_cast<uint32_t>(std::min<uint64_t>(clusters, 0x0FFFFFF5u));
    drive->PartSectors = drive->FirstDataSector + uint64_t{drive->CountOfClusters} * c;
    drive->BytePerClus = static_cast<uint16_t>(512u * c);
    if (!f) drive->UseFAT = 0;
    if (f) {
        std::vector<const TFATDirectory*> folders;
        for (size_t i : G.Folders) folders.push_back(SubdirList[i].Dir.get());
        const auto [agree, disagree] = ChainsAgreeing(*drive, folders);
        if (disagree > agree) {
            // Written under another FAT (the volume was formatted over):
            // the folders' own geometry stands, the data is read in order.
            DebugLogF(1,
                      "TFATAnalyser.CreateDrivesForDirFound: %d of %d files contradict the FAT at %d; the drive reads "
                      "without it",
                      disagree, agree + disagree, f->Start);
            drive->UseFAT = 0;
            drive->Flags |= dfFoundByScan;
        }
    }
    drive->CreateRootItems();
    drive->Root->Children = std::make_unique<TItemList>();
    drive->Name += " (" + std::to_string(Number) + ") " + TranslateText("FAT (rebuilt)");
    return drive;
}

namespace {

// Pruning: beyond the count option, the drives with few top folders go.
void PruneRebuiltDrives(std::vector<TRebuilt>& Drives) {
    const TOptions& opt = DeviceOptions();
    if (Drives.size() <= static_cast<size_t>(std::max(opt.FATAnalyser_removeIfDrvCountGreater, 0))) return;
    const size_t fewest = static_cast<size_t>(std::max(opt.FATAnalyser_removeRootDirChildrenCountLess, 0));
    std::erase_if(Drives, [fewest](const TRebuilt& R) { return R.Drive->Root->ChildCount() < fewest; });
}

// Placement of the folders found without "." and "..": each goes to the
// drive it lies in.
void PlaceSectorFolders(std::vector<TRebuilt>& Drives, std::vector<TFoundDir>& SectorDirs) {
    for (TFoundDir& sd : SectorDirs) {
        TFATDirectory* s = sd.Dir.get();
        if (!s || s->FirstCluster != 0 || s->FirstSector == 0) continue;
        // The drive with the highest partition offset below the folder.
        auto past = std::partition_point(Drives.begin(), Drives.end(),
                                         [s](const TRebuilt& R) { return R.Drive->PartOfs < s->FirstSector; });
        if (past == Drives.begin()) continue;
        TFATdrive& r = *std::prev(past)->Drive;
        if (s->FirstSector >= r.PartOfs + r.PartSectors) continue;
        DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: Adding root directory at sector %d to drive with PartOfs: %d",
                  s->FirstSector, r.PartOfs);
        SetDriveBelow(*s, &r);
        r.Root->AddChild(std::move(sd.Dir));
    }
}

}  // namespace

void TFATAnalyser::CreateDrivesForDirFound(TStatusDialog* Status) {
    // The drives are built on the FATs that start volumes; the whole list
    // stays for the drive of the FAT the scan is in.
    std::vector<TLostFAT> allFATs;
    try {
        const TOptions& opt = DeviceOptions();
        if (Status) {
            Status->Reset();
            Status->Total = SubdirList.size();
            Status->Step = 1;
            Status->UpdateInterval = 500;
        }
        DebugLogTimeF(1, "TFATAnalyser.CreateDrivesForDirFound: Rebuilding drives for lost directories: %d",
                      SubdirList.size());
        const int number = (DriveCount ? DriveCount() : static_cast<int>(AddedDrives.size())) + 1;
        std::stable_sort(FATList.begin(), FATList.end(),
                         [](const TLostFAT& A, const TLostFAT& B) { return A.Start < B.Start; });
        allFATs = FATList;
        FATList = VolumeFATs(allFATs);
        std::vector<TFolderGeometry> geometries = FindFolderGeometries();
        if (geometries.size() > kMaxRebuiltDrives) {
            DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: more than %d drives; further folders are not placed",
                      kMaxRebuiltDrives);
            geometries.resize(kMaxRebuiltDrives);
        }
        std::vector<TRebuilt> drives;
        std::vector<std::pair<size_t, TFATDirectory*>> placed;
        for (const TFolderGeometry& g : geometries) {
            drives.push_back({BuildFolderDrive(g, number), {}});
            for (size_t i : g.Folders) {
                placed.push_back({i, FindOrAddParentFolder(drives.back(), SubdirList[i].ParentCluster)});
                if (Status) {
                    Status->StepIt();
                    if (Status->NeedsRefresh()) ProcessMainFormMessages();
                }
            }
        }
        for (const auto& [i, p] : placed) {
            std::unique_ptr<TFATDirectory> moved = std::move(SubdirList[i].Dir);
            moved->FirstSector = 0;
            SetDriveBelow(*moved, p->Drive);
            p->AddChild(std::move(moved));
        }
        SubdirList.clear();

        PruneRebuiltDrives(drives);

        DebugLogTime("TFATAnalyser.CreateDrivesForDirFound: Sorting drives by partition offset...", 1);
        std::stable_sort(drives.begin(), drives.end(),
                         [](const TRebuilt& A, const TRebuilt& B) { return A.Drive->PartOfs < B.Drive->PartOfs; });

        DebugLogTime("TFATAnalyser.CreateDrivesForDirFound: Adding root directories to drives...", 1);
        PlaceSectorFolders(drives, SectorDirList);

        if (opt.RebuildFolderStruc) {
            DebugLogTime("TFATAnalyser.CreateDrivesForDirFound: Rebuilding tree for each drive...", 1);
            for (TRebuilt& r : drives) MergeDrive(*r.Drive, Status);
        }

        DebugLogTimeF(1, "TFATAnalyser.CreateDrivesForDirFound: Adding %d drives to drive list", drives.size());
        for (TRebuilt& r : drives) {
            uint32_t dirs = 0, files = 0;
            r.Drive->Root->CountFilesAndDirs(dirs, files, true);
            r.Drive->Name += Format(", %d ", files) + TranslateText("Files");
            DebugLogF(1,
                      "TFATAnalyser.CreateDrivesForDirFound: Adding drive with PartOfs: %d,  PartSectors: %d, "
                      "TotDirCount: %d, TotFileCount: %d",
                      r.Drive->PartOfs, r.Drive->PartSectors, dirs, files);
            if (OnAddDrive)
                OnAddDrive(std::move(r.Drive));
            else
                AddedDrives.push_back(std::move(r.Drive));
        }
        DebugLogTime("TFATAnalyser.CreateDrivesForDirFound: Tidying up...", 1);
    } catch (const std::exception& e) {
        DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: EXCEPTION occured: %s at address: %p", e.what(),
                  ReturnAddress());
    }
    if (!allFATs.empty()) FATList = std::move(allFATs);
    SubdirList.clear();
    SectorDirList.clear();
}

void TFATAnalyser::AnalyseSecStop(TStatusDialog* StatusDialog) {
    DebugLogTime("TFATAnalyser.AnalyseSecStop entered", 1);
    CreateDrivesForDirFound(StatusDialog);
    SubdirList.clear();
    SectorDirList.clear();
    CurrentDir = nullptr;
    if (FATActive && RootSeen) AnalyseSecAddLostDrive();
    DebugLogTime("TFATAnalyser.AnalyseSecStop done", 1);
    DebugLog("", 1);
    FATList.clear();
    FirstFATSector.clear();
}

}  // namespace rec
