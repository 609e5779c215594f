// The end of the FAT analyser's scan: a last drive with a rebuilt boot sector
// for the FAT still followed, and drives built around the data starts of the
// folders found, their folders merged into trees.
#include <algorithm>
#include <cstring>
#include <map>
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
    // A folder found in its parent's later sectors (no "." opens them)
    // names the subfolders found there: each found subfolder still below a
    // folder made for its parent's cluster takes the place of its entry.
    for (auto& item : top) {
        auto* s = dynamic_cast<TFATDirectory*>(item.get());
        if (!s || s->FirstSector == 0 || !s->Children) continue;
        for (auto& c : *s->Children) {
            auto* cd = dynamic_cast<TFATDirectory*>(c.get());
            TFATDirectory* x = cd && int64_t{cd->FirstCluster} < kTopBit ? h.Lookup(cd->FirstCluster) : nullptr;
            auto* holder = x ? dynamic_cast<TFATDirectory*>(x->Parent) : nullptr;
            if (!holder || holder->FirstSector != 0 || holder->Parent != R.Root.get() || !holder->Children) continue;
            auto slot = std::find_if(holder->Children->begin(), holder->Children->end(),
                                     [x](const std::unique_ptr<TCustomItem>& I) { return I.get() == x; });
            if (slot == holder->Children->end()) continue;
            x->SetName(cd->StoredName());
            x->Parent = s;
            c = std::move(*slot);  // frees the entry
            holder->Children->erase(slot);
        }
    }
    for (auto& item : top) {
        auto* p = dynamic_cast<TFATDirectory*>(item.get());
        if (p && p->FirstSector == 0 && p->Children && p->Children->empty()) item.reset();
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
        // The nearest FAT before the folder that can hold its cluster: a
        // FAT start in a volume's data (a file's bytes) can lie between some
        // of its folders and their FAT.
        const auto holds = [d](const TLostFAT& F) {
            return F.Size == 0 || uint64_t{d->FirstCluster} <= ClustersHeld(F) + 1;
        };
        if (f && !holds(*f)) {
            const size_t at = static_cast<size_t>(f - FATList.data());
            for (size_t k = at; k-- > 0 && at - k <= 8;)
                if (holds(FATList[k])) {
                    f = &FATList[k];
                    break;
                }
        }
        if (f && f->Start == 0) f = nullptr;  // no sector before it for the boot sector
        const uint64_t fatsEnd = f ? f->Start + std::max<uint64_t>(f->Size * f->Copies, 1) : 0;
        for (uint16_t spc = 1; spc <= 128; spc = static_cast<uint16_t>(spc * 2)) {
            const int64_t start = static_cast<int64_t>(d->FirstSector) - (int64_t{d->FirstCluster} - 2) * spc;
            if (start < 1 || static_cast<uint64_t>(start) >= total) continue;
            // Data that starts before the FAT's end was not written under it
            // (that FAT was formatted over it): read without it.
            const TLostFAT* use = f && static_cast<uint64_t>(start) >= fatsEnd ? f : nullptr;
            std::string key(sizeof(size_t) + sizeof(spc) + sizeof(start), '\0');
            const size_t fatNo = use ? static_cast<size_t>(use - FATList.data()) : SIZE_MAX;
            std::memcpy(key.data(), &fatNo, sizeof fatNo);
            std::memcpy(key.data() + sizeof fatNo, &spc, sizeof spc);
            std::memcpy(key.data() + sizeof fatNo + sizeof spc, &start, sizeof start);
            auto [it, isNew] = index.try_emplace(std::move(key), candidates.size());
            if (isNew) candidates.push_back({use, spc, static_cast<uint64_t>(start), {}, 0});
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
    std::map<std::pair<uint16_t, uint64_t>, size_t> withoutFAT;  // by cluster size and data start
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
        // A FAT that cannot hold a folder's cluster is another volume's
        // (this volume's own was not found, or was formatted over): the
        // folders are read without it, with those already read so.
        if (g.FAT && g.FAT->Size != 0) {
            uint64_t highest = 0;
            for (size_t i : g.Folders) highest = std::max<uint64_t>(highest, SubdirList[i].Dir->FirstCluster);
            if (highest > ClustersHeld(*g.FAT) + 1) g.FAT = nullptr;
        }
        if (!g.FAT) {
            auto [same, isNew] = withoutFAT.try_emplace({g.SecPerClus, g.DataStart}, result.size());
            if (!isNew) {
                auto& f = result[same->second].Folders;
                f.insert(f.end(), g.Folders.begin(), g.Folders.end());
                continue;
            }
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
            // The chain as the FAT holds it: links to clusters, then an end;
            // a free entry is no chain (a FAT formatted over says nothing).
            const uint64_t limit = f->Size / bytes + 2;
            uint64_t n = 0;
            for (uint32_t c = f->FirstCluster; Drive.IsValidCluster(c) && n < limit;) {
                ++n;
                const uint32_t v = Drive.GetFAT(c, 0);
                const uint8_t kind = ClassifyEntry(Drive.FATtype, v);
                if (kind == ecEnd) break;
                if (kind != ecLink || !Drive.IsValidCluster(v)) {
                    n = 0;
                    break;
                }
                c = v;
            }
            if (n > 0 && n < limit && (n - 1) * bytes < f->Size && f->Size <= n * bytes)
                ++agree;
            else
                ++disagree;
        }
    }
    return {agree, disagree};
}

std::unique_ptr<TFATdrive> TFATAnalyser::BuildFolderDrive(const TFolderGeometry& G) const {
    const uint64_t total = Device ? Device->TotalSec : 0;
    const uint64_t s = G.DataStart;
    const uint16_t c = G.SecPerClus;
    DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: Creating drive, firstDataSec: %d", s);
    const auto make = [&](const TLostFAT* f) {
        const uint64_t limit = VolumeEnd(f, s, c);
        const uint64_t clusters = limit > s ? (limit - s) / c : 0;
        auto drive = std::make_unique<TFATdrive>();
        drive->Device = Device;
        if (f) {
            DebugLogF(1,
                      "TFATAnalyser.CreateDrivesForDirFound: FAT found, type: %d, oneFATsecSize: %d, NumberOfFATsFound: "
                      "%d, ClusterCount: %d",
                      f->Type, f->Size, f->Copies, f->Clusters);
            const uint64_t start = VolumeStart(*f);
            BuildBootSector(Device, drive->Boot, f->Type, c, 0, 0, f->Size, f->Copies, clusters);
            SetReservedSectors(drive->Boot, static_cast<uint16_t>(f->Start - start));
            drive->Flags = dfRebuilt;
            drive->PosBootSec = drive->PartOfs = start;
        } else {
            DebugLog("TFATAnalyser.CreateDrivesForDirFound: No FAT found!", 1);
            BuildBootSector(Device, drive->Boot, ftFAT32, c, 0, 0, 1, 0, 0);
            drive->Flags = dfRebuilt | dfFoundByScan;
            drive->PosBootSec = drive->PartOfs = s - 1;
        }
        drive->PartSectors = total - drive->PartOfs + 1;
        drive->CalcDriveInfo(true);
        // What the folders gave holds over the rebuilt block's derived
        // values; the FAT's type is the one its cluster count gives, as on
        // any mount. A drive without a FAT reads clusters as numbers, none
        // of which ends a chain.
        if (!f) drive->FATtype = ftFAT32;
        drive->FirstDataSector = s - drive->PartOfs;
        drive->CountOfClusters = static_cast<uint32_t>(std::min<uint64_t>(clusters, 0x0FFFFFF5u));
        drive->PartSectors = drive->FirstDataSector + uint64_t{drive->CountOfClusters} * c;
        drive->BytePerClus = static_cast<uint16_t>(512u * c);
        if (!f) drive->UseFAT = 0;
        drive->CreateRootItems();
        drive->Root->Children = std::make_unique<TItemList>();
        return drive;
    };
    auto drive = make(G.FAT);
    if (!G.FAT) return drive;
    std::vector<const TFATDirectory*> folders;
    uint64_t highest = 0;
    for (size_t i : G.Folders) {
        folders.push_back(SubdirList[i].Dir.get());
        highest = std::max<uint64_t>(highest, SubdirList[i].Dir->FirstCluster);
    }
    const auto [agree, disagree] = ChainsAgreeing(*drive, folders);
    if (disagree <= agree) return drive;
    // The FAT nearest before the folders is not theirs. One a little further
    // back that their files' chains agree with is (a FAT start between them
    // and it was a file's bytes); else they were written under another FAT
    // (the volume was formatted over): their own geometry stands, the data
    // is read in order.
    const size_t at = static_cast<size_t>(G.FAT - FATList.data());
    for (size_t k = at; k-- > 0 && at - k <= 8;) {
        const TLostFAT& e = FATList[k];
        if (e.Size == 0 || e.Start + e.Size * e.Copies > s || highest > ClustersHeld(e) + 1) continue;
        auto other = make(&e);
        const auto [yes, no] = ChainsAgreeing(*other, folders);
        if (yes > no) {
            DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: the files agree with the FAT at %d, not the one at %d",
                      e.Start, G.FAT->Start);
            return other;
        }
    }
    DebugLogF(1,
              "TFATAnalyser.CreateDrivesForDirFound: %d of %d files contradict the FAT at %d; the drive reads without it",
              disagree, agree + disagree, G.FAT->Start);
    drive->UseFAT = 0;
    drive->FATtype = ftFAT32;
    drive->Flags |= dfFoundByScan;
    // Nor does that FAT's length bound the volume.
    const uint64_t end = VolumeEnd(nullptr, s, c);
    drive->CountOfClusters = static_cast<uint32_t>(std::min<uint64_t>(end > s ? (end - s) / c : 0, 0x0FFFFFF5u));
    drive->PartSectors = drive->FirstDataSector + uint64_t{drive->CountOfClusters} * c;
    return drive;
}

TFATReading TFATAnalyser::ReadingOf(const TFATdrive& Drive) {
    TFATReading r;
    r.SecPerClus = Drive.Boot.BPB_SecPerClus();
    r.FAT = Drive.UseFAT ? Drive.PartOfs + Drive.Boot.BPB_RsvdSecCnt() : 0;
    r.DataStart = Drive.PartOfs + Drive.FirstDataSector;
    if (Drive.RootDirSectors != 0) {
        r.RootStart = Drive.PartOfs + Drive.FirstRootDirSecNum;
        r.RootEnd = r.RootStart + Drive.RootDirSectors;
    } else if (Drive.RootClus >= 2) {
        r.RootStart = r.DataStart + uint64_t{Drive.RootClus - 2} * r.SecPerClus;
        r.RootEnd = r.RootStart + r.SecPerClus;
    }
    return r;
}

uint64_t TFATAnalyser::VolumeStart(const TLostFAT& F) const {
    if (F.Start < 2 || !Device || Device->BytesPerSec != 512) return F.Start == 0 ? 0 : F.Start - 1;
    auto known = VolumeStarts.find(F.Start);
    if (known != VolumeStarts.end()) return known->second;
    return VolumeStarts[F.Start] = FindVolumeStart(F);
}

uint64_t TFATAnalyser::FindVolumeStart(const TLostFAT& F) const {
    constexpr uint64_t kMaxReserved = 128, kMaxFAT32Reserved = 1024;
    const uint64_t before = F.Start - 1;
    // No volume starts inside the FATs of the one before.
    uint64_t floor = 0;
    auto at = std::partition_point(FATList.begin(), FATList.end(),
                                   [&F](const TLostFAT& L) { return L.Start < F.Start; });
    if (at != FATList.begin()) floor = std::prev(at)->Start + std::prev(at)->Size * std::prev(at)->Copies;
    const uint64_t window = F.Type == ftFAT32 ? kMaxFAT32Reserved : kMaxReserved;
    const uint64_t from = std::max(floor, F.Start > window ? F.Start - window : 0);
    std::vector<uint8_t> between((F.Start - from) * 512);
    if (between.empty() || !Device->ReadSec(static_cast<uint32_t>(F.Start - from), between.data(), false, from))
        return before;
    const auto sector = [&](uint64_t S) { return between.data() + (S - from) * 512; };
    // A FAT32 volume's information sector follows its boot sector.
    if (F.Type == ftFAT32)
        for (uint64_t x = std::max<uint64_t>(from, 1); x < F.Start; ++x) {
            const uint8_t* b = sector(x);
            if (std::memcmp(b, "RRaA", 4) == 0 && std::memcmp(b + 484, "rrAa", 4) == 0) return x - 1;
        }
    // Else the boundary nearest the FAT with nothing but empty or boot-like
    // sectors up to it: a FAT32's usual 32 reserved sectors, a MiB or a
    // track boundary, or the sector before the FAT itself where that lies
    // on one (a FAT12 or FAT16 has one reserved sector as a rule).
    const auto clear = [&](uint64_t S) {
        for (uint64_t x = S + 1; x < F.Start; ++x) {
            const uint8_t* b = sector(x);
            if (!(b[510] == 0x55 && b[511] == 0xAA) && !std::all_of(b, b + 512, [](uint8_t B) { return B == 0; }))
                return false;
        }
        return true;
    };
    if (F.Type == ftFAT32 && F.Start - 32 >= from && clear(F.Start - 32)) return F.Start - 32;
    std::vector<uint64_t> candidates{before / 2048 * 2048, before / 63 * 63};
    if (F.Type != ftFAT32 && (before % 2048 == 0 || before % 63 == 0)) candidates.push_back(before);
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    for (const uint64_t s : candidates)
        if (s >= from && F.Start - s <= kMaxReserved && clear(s)) return s;
    return before;
}

void TFATAnalyser::TakeListed() {
    Listed.clear();
    if (ListedDrives)
        for (const TCustomDrive* d : ListedDrives())
            if (d && d->Device == Device) Listed.push_back(d);
    std::stable_sort(Listed.begin(), Listed.end(),
                     [](const TCustomDrive* A, const TCustomDrive* B) { return A->PartOfs < B->PartOfs; });
    // A FAT start inside the data of a volume that a boot sector or the
    // partition table lists is a file's bytes, copy or none.
    const auto covered = [this](const TLostFAT& F) {
        auto past = std::partition_point(Listed.begin(), Listed.end(),
                                         [&F](const TCustomDrive* D) { return D->PartOfs < F.Start; });
        for (int k = 0; k < 4 && past != Listed.begin(); ++k) {
            auto* d = const_cast<TCustomDrive*>(*--past);
            if (d->Flags & dfRebuilt) continue;
            uint64_t from = d->PartOfs + 1;
            if (const auto* fat = dynamic_cast<const TFATdrive*>(d))
                from = d->PartOfs + fat->FirstDataSector;
            else if (d->GetFileSystemName() != "NTFS")
                continue;
            if (from <= F.Start && F.Start < d->PartOfs + d->PartSectors) return true;
        }
        return false;
    };
    const size_t before = FATList.size();
    std::erase_if(FATList, covered);
    if (FATList.size() != before)
        DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: %d FAT starts inside listed volumes' data are no volumes",
                  before - FATList.size());
    CopiedFATs.clear();
    for (size_t i = 0; i < FATList.size(); ++i)
        if (FATList[i].Copies >= 2) CopiedFATs.push_back(i);
}

uint8_t TFATAnalyser::SettledType(const TLostFAT& F) {
    // A FAT16 first sector can be a FAT12 one whose cluster 2 ends its
    // chain; a FAT16 holds at least 4,085 clusters, so a shorter FAT is a
    // FAT12. A FAT12 longer than its clusters need is one formatters padded.
    if (F.Type == ftFAT16 && F.Size != 0 && ClustersOfFAT(ftFAT16, F.Size) < 4085) return ftFAT12;
    return F.Type;
}

uint64_t TFATAnalyser::ClustersHeld(const TLostFAT& F) {
    if (F.Size == 0) return F.Clusters;
    const uint8_t type = SettledType(F);
    return std::min<uint64_t>(ClustersOfFAT(type, F.Size), type == ftFAT12 ? 4084 : type == ftFAT16 ? 65524 : 0x0FFFFFF5u);
}

uint64_t TFATAnalyser::VolumeEnd(const TLostFAT* F, uint64_t DataStart, uint16_t SecPerClus) const {
    uint64_t end = Device ? Device->TotalSec : 0;
    // Of the FATs behind, one with its copy: a FAT start met once inside
    // the data is as likely a file's bytes.
    auto copied = std::partition_point(CopiedFATs.begin(), CopiedFATs.end(),
                                       [&](size_t I) { return FATList[I].Start <= DataStart; });
    const TLostFAT* next = copied == CopiedFATs.end() ? nullptr : &FATList[*copied];
    if (next) {
        // The next volume's boot sector lies before its FAT; a start the
        // search put further back counts only on a MiB boundary, so that no
        // cluster of this volume is cut off by a guess.
        const uint64_t ns = VolumeStart(*next);
        end = std::min(end, ns % 2048 == 0 ? ns : next->Start - 1);
    }
    // A volume written over by a listed one kept that one's place.
    const auto after = [](uint64_t Sector) {
        return [Sector](const TCustomDrive* D) { return D->PartOfs < Sector; };
    };
    auto in = std::partition_point(Listed.begin(), Listed.end(), after(DataStart));
    if (in != Listed.begin() && DataStart < (*std::prev(in))->PartOfs + (*std::prev(in))->PartSectors)
        end = std::min(end, (*std::prev(in))->PartOfs + (*std::prev(in))->PartSectors);
    if (!F || SecPerClus == 0) return end;
    const uint64_t held = ClustersHeld(*F);
    if (held == 0) return end;
    const uint64_t reach = DataStart + held * SecPerClus;
    end = std::min(end, reach);
    const uint64_t perSector = F->Type == ftFAT12 ? 341 : F->Type == ftFAT16 ? 256 : 128;
    const uint64_t open = std::max(DataStart + 1, reach > perSector * SecPerClus ? reach - perSector * SecPerClus : 0);
    auto behind = std::partition_point(Listed.begin(), Listed.end(), after(open));
    if (behind != Listed.end() && (*behind)->PartOfs < end) end = (*behind)->PartOfs;
    return end;
}

TFATAnalyser::TFolderClusters TFATAnalyser::FolderClustersOf(const TFATdrive& Drive) const {
    constexpr size_t kMaxFolders = 1000000;
    TFolderClusters out;
    // A drive of its own, so that the listed one keeps its caches; the
    // device's cache serves the FAT sectors the folders' chains read again.
    TCacheSwitch cache(Device, true);
    TFATdrive probe;
    probe.Device = Device;
    probe.Boot = Drive.Boot;
    probe.Flags = dfRebuilt;
    probe.PosBootSec = probe.PartOfs = Drive.PartOfs;
    if (!probe.CalcDriveInfo(true)) return out;
    probe.UseFAT = Drive.UseFAT;
    const uint32_t maxCluster = probe.CountOfClusters + 1;
    struct TTodo {
        uint32_t Cluster;
        bool Deleted;
    };
    std::vector<TTodo> todo;
    const auto walk = [&](TDirCursor Cursor, bool UseFAT) {
        TDirEntry e;
        while (probe.GetNextRecord(Cursor, UseFAT, e)) {
            const TDirEntryView v{e};
            if (e[0] == 0) break;
            if (v.IsLongName() || !(v.Attr() & faDirectory) || !IsValidEntry(e, maxCluster)) continue;
            const std::string name = ShortName(e);
            const uint32_t c = v.FirstCluster();
            if (name == "." || name == ".." || !probe.IsValidCluster(c) || out.Folders.size() >= kMaxFolders) continue;
            if (out.Folders.insert(c).second) todo.push_back({c, v.IsDeleted()});
        }
        out.Clusters.insert(Cursor.Visited.begin(), Cursor.Visited.end());
    };
    walk(probe.StartCursor(probe.RootClus, probe.FATtype == ftFAT32 ? 0 : probe.FirstRootDirSecNum), true);
    while (!todo.empty()) {
        const TTodo t = todo.back();
        todo.pop_back();
        // A folder is read where its "." names it; a deleted one in the
        // clusters after its first, as its drive shows it.
        uint32_t parent = 0, own = 0;
        if (!probe.Analyser.IsSubdirectoryStart(probe, t.Cluster, 0, parent, &own) || own != t.Cluster) {
            out.Folders.erase(t.Cluster);
            continue;
        }
        walk(probe.StartCursor(t.Cluster, 0), !t.Deleted);
    }
    return out;
}

void TFATAnalyser::AddDrive(std::unique_ptr<TCustomDrive> Drive) {
    if (OnAddDrive)
        OnAddDrive(std::move(Drive));
    else
        AddedDrives.push_back(std::move(Drive));
}

int TFATAnalyser::ListCount() const { return DriveCount ? DriveCount() : static_cast<int>(AddedDrives.size()); }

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

void TFATAnalyser::KeepScanDrives(std::vector<std::unique_ptr<TFATdrive>>& Built,
                                  std::vector<TFolderGeometry>& Geometries) {
    struct TKnown {
        const TFATdrive* Drive;
        TFATReading R;
        bool Listed;
    };
    std::vector<TKnown> known;
    std::unordered_map<uint64_t, std::vector<size_t>> listedFATs;  // the listed drives by their FAT
    for (const TCustomDrive* d : Listed)
        if (const auto* f = dynamic_cast<const TFATdrive*>(d)) {
            known.push_back({f, ReadingOf(*f), true});
            listedFATs[known.back().R.FAT].push_back(known.size() - 1);
        }
    // Each drive's folders are walked once, however many geometries ask.
    std::unordered_map<const TFATdrive*, TFolderClusters> walked;
    const auto clustersOf = [&](const TFATdrive& D) -> const TFolderClusters& {
        auto it = walked.find(&D);
        if (it == walked.end()) it = walked.emplace(&D, FolderClustersOf(D)).first;
        return it->second;
    };
    const auto fatAt = [this](uint64_t Start) -> const TLostFAT* {
        auto at = std::partition_point(FATList.begin(), FATList.end(),
                                       [Start](const TLostFAT& F) { return F.Start < Start; });
        return at != FATList.end() && at->Start == Start ? &*at : nullptr;
    };
    std::unordered_map<uint64_t, std::vector<TFATReading>> builtByFAT;  // the folders' readings of each FAT
    for (const auto& b : Built)
        if (const TFATReading g = ReadingOf(*b); g.FAT != 0) builtByFAT[g.FAT].push_back(g);
    std::erase_if(ScanDrives, [&](const std::unique_ptr<TFATdrive>& S) {
        const TFATReading r = ReadingOf(*S);
        const char* why = nullptr;
        auto folders = builtByFAT.find(r.FAT);
        if (!fatAt(r.FAT))
            why = "its FAT lies in the clusters of another volume";
        else if (listedFATs.count(r.FAT))
            why = "a listed drive reads its FAT";
        else if (folders != builtByFAT.end() &&
                 std::none_of(folders->second.begin(), folders->second.end(),
                              [&r](const TFATReading& G) { return G.SameAs(r); }))
            why = "the folders found read its FAT with another geometry";
        if (!why) {
            // The files of its root that the scan found must agree with its FAT.
            std::vector<const TFATDirectory*> root;
            auto it = std::partition_point(SectorDirList.begin(), SectorDirList.end(), [&r](const TFoundDir& D) {
                return !D.Dir || D.Dir->FirstSector < r.RootStart;
            });
            for (; it != SectorDirList.end() && it->Dir && it->Dir->FirstSector < r.RootEnd; ++it)
                root.push_back(it->Dir.get());
            const auto [agree, disagree] = ChainsAgreeing(*S, root);
            if (disagree > agree) why = "the files of its root contradict its FAT";
        }
        if (why) DebugLogF(1, "TFATAnalyser.AnalyseSecStop: the rebuilt drive at %d is not offered: %s", S->PartOfs, why);
        return why != nullptr;
    });
    // A drive made during the scan knew nothing of the volumes behind it
    // nor of its FAT's copies.
    for (auto& s : ScanDrives) {
        const TFATReading r = ReadingOf(*s);
        const TLostFAT* fat = fatAt(r.FAT);
        const uint64_t end = VolumeEnd(fat, r.DataStart, r.SecPerClus);
        if (end > s->PartOfs + s->FirstDataSector && s->PartOfs + s->PartSectors != end) {
            const TFATBootSector was = s->Boot;
            const std::string name = s->Name;
            SetTotalSectors(s->Boot, end - s->PartOfs);
            // The count the fitted size gives must keep the FAT's own type.
            if (!s->CalcDriveInfo(true) || s->FATtype != SettledType(*fat)) {
                s->Boot = was;
                s->CalcDriveInfo(true);
            }
            s->Name = name;
        }
        known.push_back({s.get(), ReadingOf(*s), false});
    }
    // The found folders that a drive of the same reading shows are not
    // lost, nor are the sectors of its folders: the drive built for the
    // others has that drive's place and size. A listed drive of the same
    // reading that was itself built from found folders (an earlier scan's)
    // shows them all.
    const auto key = [](const TFATReading& R) {
        return std::tuple<uint64_t, uint64_t, uint16_t>{R.FAT, R.DataStart, R.SecPerClus};
    };
    std::map<std::tuple<uint64_t, uint64_t, uint16_t>, std::vector<size_t>> byReading;
    for (size_t i = 0; i < known.size(); ++i) byReading[key(known[i].R)].push_back(i);
    const auto hasRoot = [](const TKnown& K) { return K.R.RootEnd > K.R.RootStart; };
    std::vector<bool> shown(SectorDirList.size(), false);
    for (size_t k = 0; k < Built.size(); ++k) {
        TFATdrive& b = *Built[k];
        const TFATReading g = ReadingOf(b);
        auto match = byReading.find(key(g));
        // The FAT the folders were grouped by, whether or not the drive
        // reads through it.
        const uint64_t byFAT = Geometries[k].FAT ? Geometries[k].FAT->Start : 0;
        auto listedOfFAT = byFAT != 0 ? listedFATs.find(byFAT) : listedFATs.end();
        const bool listedSame = listedOfFAT != listedFATs.end() &&
                                std::any_of(listedOfFAT->second.begin(), listedOfFAT->second.end(), [&](size_t I) {
                                    return known[I].R.DataStart == g.DataStart && known[I].R.SecPerClus == g.SecPerClus;
                                });
        if (listedOfFAT != listedFATs.end() && !listedSame) {
            // A boot sector reads this FAT otherwise: the folders it shows
            // where they lie are its own, read here with a wrong geometry
            // (folders written under an older format stay).
            for (size_t I : listedOfFAT->second) {
                const TKnown& kn = known[I];
                if (kn.R.SecPerClus == 0) continue;
                const TFolderClusters& t = clustersOf(*kn.Drive);
                std::erase_if(Geometries[k].Folders, [&](size_t I) {
                    const TFATDirectory* d = SubdirList[I].Dir.get();
                    return t.Folders.count(d->FirstCluster) != 0 &&
                           d->FirstSector == kn.R.DataStart + uint64_t{d->FirstCluster - 2} * kn.R.SecPerClus;
                });
            }
            if (Geometries[k].Folders.empty())
                DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: the folders at data start %d are a listed drive's, "
                             "read with another geometry; no drive is made for them",
                          g.DataStart);
            continue;
        }
        if (match == byReading.end()) continue;
        const std::vector<size_t>& same = match->second;
        if (std::any_of(same.begin(), same.end(), [&](size_t I) { return known[I].Listed && !hasRoot(known[I]); })) {
            Geometries[k].Folders.clear();
            continue;
        }
        auto rooted = std::find_if(same.begin(), same.end(), [&](size_t I) { return hasRoot(known[I]); });
        if (rooted == same.end()) continue;
        const TKnown& kn = known[*rooted];
        const TFolderClusters& t = clustersOf(*kn.Drive);
        std::erase_if(Geometries[k].Folders,
                      [&](size_t I) { return t.Folders.count(SubdirList[I].Dir->FirstCluster) != 0; });
        b.PosBootSec = b.PartOfs = kn.Drive->PartOfs;
        b.FirstDataSector = g.DataStart - b.PartOfs;
        b.PartSectors = kn.Drive->PartSectors;
        b.CountOfClusters = kn.Drive->CountOfClusters;
        auto from = std::partition_point(SectorDirList.begin(), SectorDirList.end(), [&](const TFoundDir& D) {
            return !D.Dir || D.Dir->FirstSector < kn.Drive->PartOfs;
        });
        for (auto it = from; it != SectorDirList.end(); ++it) {
            const TFATDirectory* d = it->Dir.get();
            if (!d || d->FirstSector >= kn.Drive->PartOfs + kn.Drive->PartSectors) break;
            const uint64_t at = d->FirstSector;
            const size_t i = static_cast<size_t>(it - SectorDirList.begin());
            shown[i] = shown[i] || (at >= kn.R.RootStart && at < kn.R.RootEnd) ||
                       (at >= g.DataStart && g.SecPerClus != 0 &&
                        t.Clusters.count(static_cast<uint32_t>((at - g.DataStart) / g.SecPerClus + 2)) != 0);
        }
    }
    for (size_t i = 0; i < SectorDirList.size(); ++i)
        if (shown[i]) SectorDirList[i].Dir.reset();
    for (size_t k = Built.size(); k-- > 0;) {
        if (!Geometries[k].Folders.empty()) continue;
        DebugLogF(1,
                  "TFATAnalyser.CreateDrivesForDirFound: the folders found at data start %d are all shown by another "
                  "drive; no drive is made for them",
                  Geometries[k].DataStart);
        Built.erase(Built.begin() + static_cast<std::ptrdiff_t>(k));
        Geometries.erase(Geometries.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

void TFATAnalyser::AddScanDrives() {
    for (auto& d : ScanDrives) {
        d->Name += " (" + std::to_string(ListCount() + 1) + ")" + TranslateText("FAT (rebuilt)");
        DebugLogF(1, "TFATAnalyser.AnalyseSecStop: drive with rebuilt bootsector added, PartOfs: %d, PartSectors: %d",
                  d->PartOfs, d->PartSectors);
        AddDrive(std::move(d));
    }
    ScanDrives.clear();
}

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
        std::stable_sort(FATList.begin(), FATList.end(),
                         [](const TLostFAT& A, const TLostFAT& B) { return A.Start < B.Start; });
        allFATs = FATList;
        FATList = VolumeFATs(allFATs);
        TakeListed();
        std::vector<TFolderGeometry> geometries = FindFolderGeometries();
        if (geometries.size() > kMaxRebuiltDrives) {
            DebugLogF(1, "TFATAnalyser.CreateDrivesForDirFound: more than %d drives; further folders are not placed",
                      kMaxRebuiltDrives);
            geometries.resize(kMaxRebuiltDrives);
        }
        std::vector<std::unique_ptr<TFATdrive>> built;
        for (const TFolderGeometry& g : geometries) built.push_back(BuildFolderDrive(g));
        KeepScanDrives(built, geometries);
        AddScanDrives();
        const int number = ListCount() + 1;
        std::vector<TRebuilt> drives;
        std::vector<std::pair<size_t, TFATDirectory*>> placed;
        for (size_t k = 0; k < built.size(); ++k) {
            built[k]->Name += " (" + std::to_string(number) + ") " + TranslateText("FAT (rebuilt)");
            drives.push_back({std::move(built[k]), {}});
            for (size_t i : geometries[k].Folders) {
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
            AddDrive(std::move(r.Drive));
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
    // The FAT still followed gets its drive first, so that the folders
    // found can confirm it with the others.
    if (FATActive && RootSeen) AnalyseSecAddLostDrive();
    CreateDrivesForDirFound(StatusDialog);
    AddScanDrives();  // when the building above failed
    SubdirList.clear();
    SectorDirList.clear();
    CurrentDir = nullptr;
    DebugLogTime("TFATAnalyser.AnalyseSecStop done", 1);
    DebugLog("", 1);
    FATList.clear();
    FirstFATSector.clear();
}

}  // namespace rec
