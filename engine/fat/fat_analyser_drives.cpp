// The end of the FAT analyser's scan: a last drive with a rebuilt boot sector
// for the FAT still followed, and drives built around the data starts of the
// folders found, their folders merged into trees.
#include <algorithm>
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

// Partners tried per found folder, and drives made at most at the end of one
// scan: the work stays in proportion to the folders found.
constexpr size_t kMaxPartnerTrials = 4096;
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
    const TLostFAT* best = nullptr;
    for (const TLostFAT& f : FATList)
        if (f.Start < Sector && (!best || f.Start >= best->Start)) best = &f;
    return best;
}

void TFATAnalyser::CreateDrivesForDirFound(TStatusDialog* Status) {
    try {
        const TOptions& opt = DeviceOptions();
        const uint64_t total = Device ? Device->TotalSec : 0;
        if (Status) {
            Status->Reset();
            Status->Total = SubdirList.size();
            Status->Step = 1;
            Status->UpdateInterval = 500;
        }
        DebugLogTimeF(1, "TFATAnalyser.CreateDrivesForDirFound: Rebuilding drives for lost directories: %d",
                      SubdirList.size());
        const int number = (DriveCount ? DriveCount() : static_cast<int>(AddedDrives.size())) + 1;
        std::vector<TRebuilt> drives;
        bool tooMany = false;
        std::vector<std::pair<size_t, TFATDirectory*>> placed;
        for (size_t i = 0; i < SubdirList.size(); ++i) {
            TFATDirectory* d = SubdirList[i].Dir.get();
            if (d && d->FirstCluster != 0) {
                // Cluster size and data start from a partner folder.
                uint16_t c = 0;
                int64_t ds = 0;
                size_t tries = 0;
                for (size_t j = 0; j < SubdirList.size() && tries < kMaxPartnerTrials; ++j) {
                    const TFATDirectory* e = SubdirList[j].Dir.get();
                    if (j == i || !e || e->FirstCluster == 0 || e->FirstCluster == d->FirstCluster) continue;
                    ++tries;
                    const int64_t q = std::max<int64_t>(
                        (static_cast<int64_t>(e->FirstSector) - static_cast<int64_t>(d->FirstSector)) /
                            (int64_t{e->FirstCluster} - int64_t{d->FirstCluster}),
                        0);
                    if (q < 1 || q > 64 || (q & (q - 1)) != 0) continue;
                    const int64_t start =
                        static_cast<int64_t>(d->FirstSector) - (int64_t{d->FirstCluster} - 2) * q;
                    if (start < 1 || static_cast<uint64_t>(start) >= total) continue;
                    c = static_cast<uint16_t>(q);
                    ds = start;
                    break;
                }
                if (c != 0) {
                    const uint64_t s = static_cast<uint64_t>(ds);
                    TRebuilt* r = nullptr;
                    for (TRebuilt& x : drives) {
                        const TFATdrive& rd = *x.Drive;
                        if (rd.PartOfs + rd.FirstDataSector <= s && s < rd.PartOfs + rd.PartSectors) {
                            r = &x;
                            break;
                        }
                    }
                    if (!r && drives.size() >= kMaxRebuiltDrives) {
                        if (!tooMany)
                            DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: more than %d drives; further folders "
                                      "are not placed", kMaxRebuiltDrives);
                        tooMany = true;
                    } else if (!r) {
                        DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: Creating drive, firstDataSec: %d", s);
                        auto drive = std::make_unique<TFATdrive>();
                        const TLostFAT* f = FindFATBefore(s);
                        if (f && f->Start == 0) f = nullptr;  // no sector before it for the boot sector
                        drive->Device = Device;
                        if (f) {
                            DebugLogF(1,
                                      "TFATAnalyser.CreateDrivesForDirFound: FAT found, type: %d, oneFATsecSize: %d, "
                                      "NumberOfFATsFound: %d, ClusterCount: %d",
                                      f->Type, f->Size, f->Copies, f->Clusters);
                            BuildBootSector(Device, drive->Boot, f->Type, c, 0, 0, f->Size, f->Copies, f->Clusters);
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
                        // What the partner gave holds over the rebuilt block's
                        // derived values.
                        drive->FATtype = f ? f->Type : ftFAT32;
                        drive->FirstDataSector = s - drive->PartOfs;
                        drive->PartSectors = std::max(drive->PartSectors, drive->FirstDataSector + 1);
                        if (!f) {
                            drive->PartSectors = total - drive->PartOfs + 1;
                            drive->CountOfClusters =
                                static_cast<uint32_t>(std::min<uint64_t>(drive->PartSectors / c, 0x0FFFFFF5u));
                            drive->BytePerClus = static_cast<uint16_t>(512u * c);
                            drive->UseFAT = 0;
                        }
                        drive->CreateRootItems();
                        drive->Root->Children = std::make_unique<TItemList>();
                        drive->Name += " (" + std::to_string(number) + ") " + TranslateText("FAT (rebuilt)");
                        drives.push_back({std::move(drive), {}});
                        r = &drives.back();
                    }
                    if (r) placed.push_back({i, FindOrAddParentFolder(*r, SubdirList[i].ParentCluster)});
                }
            }
            if (Status) {
                Status->StepIt();
                if (Status->NeedsRefresh()) ProcessMainFormMessages();
            }
        }
        // The folders move only now: each stays a partner for those after it.
        for (const auto& [i, p] : placed) {
            std::unique_ptr<TFATDirectory> moved = std::move(SubdirList[i].Dir);
            moved->FirstSector = 0;
            SetDriveBelow(*moved, p->Drive);
            p->AddChild(std::move(moved));
        }
        SubdirList.clear();

        if (drives.size() > static_cast<size_t>(std::max(opt.FATAnalyser_removeIfDrvCountGreater, 0))) {
            const size_t fewest = static_cast<size_t>(std::max(opt.FATAnalyser_removeRootDirChildrenCountLess, 0));
            std::erase_if(drives, [fewest](const TRebuilt& R) { return R.Drive->Root->ChildCount() < fewest; });
        }

        DebugLogTime("TFATAnalyser.CreateDrivesForDirFound: Sorting drives by partition offset...", 1);
        std::stable_sort(drives.begin(), drives.end(),
                         [](const TRebuilt& A, const TRebuilt& B) { return A.Drive->PartOfs < B.Drive->PartOfs; });

        DebugLogTime("TFATAnalyser.CreateDrivesForDirFound: Adding root directories to drives...", 1);
        for (TFoundDir& sd : SectorDirList) {
            TFATDirectory* s = sd.Dir.get();
            if (!s || s->FirstCluster != 0 || s->FirstSector == 0) continue;
            // The drive with the highest partition offset below the folder.
            auto past = std::partition_point(drives.begin(), drives.end(),
                                             [s](const TRebuilt& R) { return R.Drive->PartOfs < s->FirstSector; });
            if (past == drives.begin()) continue;
            TFATdrive& r = *std::prev(past)->Drive;
            DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: Adding root directory at sector %d to drive with PartOfs: %d",
                      s->FirstSector, r.PartOfs);
            SetDriveBelow(*s, &r);
            r.Root->AddChild(std::move(sd.Dir));
        }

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
