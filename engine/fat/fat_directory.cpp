/*
 * Turns the raw entries of a FAT folder into child items and walks them, going down through
 * subfolders when the shared ChildFilter asks for it. ReadChildren takes entries from the drive's
 * cursor and hands its own deleted, lost and other-geometry marks on to the items it makes.
 * ForEachAt calls it for a folder without a child list and drops that list again afterwards.
 * ChildFilter decides what is read, so it has to be set before a read or a walk starts.
 */
#include "engine/fat/fat_directory.h"

#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/fat/fat_items.h"
#include "engine/model/folder_walk.h"
#include "foundation/debug_box.h"
#include "foundation/translation.h"

namespace rec {

// Null when Drive is unset or not a FAT drive; ReadChildren then leaves an empty list.
TFATdrive* TFATDirectory::FATDrive() const { return dynamic_cast<TFATdrive*>(Drive); }

// FName keeps the stored form. The treatment of the deleted character is applied on each call, so
// FName and GetName can differ.
std::string TFATDirectory::GetName() const { return TFATAnalyser::ApplyDeletedChar(FName); }

void TFATDirectory::AssignTo(TCustomItem& Target) {
    TCustomDirectory::AssignTo(Target);
    // A target of another class gets just the common part copied above.
    if (auto* t = dynamic_cast<TFATDirectory*>(&Target)) {
        t->FirstSector = FirstSector;
        t->FirstCluster = FirstCluster;
        t->WriteDate = WriteDate;
        t->WriteTime = WriteTime;
    }
}

// Answers true without a check: the item's name is set, and no directory entry is rewritten here.
bool TFATDirectory::Rename(const std::string& NewName) {
    SetName(NewName);
    return true;
}

// Searches the children already in memory and starts no read, so an unread folder answers null.
// The type flag matters because a number alone can be shared: empty files, for example, have first
// cluster 0. Among several matches the first in list order wins.
TCustomItem* TFATDirectory::FindChildByCluster(uint32_t Cluster, bool IsDirectory) {
    if (!Children) return nullptr;
    for (auto& c : *Children) {
        if (IsDirectory) {
            if (auto* d = dynamic_cast<TFATDirectory*>(c.get()); d && d->FirstCluster == Cluster) return d;
        } else if (auto* f = dynamic_cast<TFATFile*>(c.get()); f && f->FirstCluster == Cluster) {
            return f;
        }
    }
    return nullptr;
}

// Puts Item into the child folder called Name and makes that folder if no child folder is found.
// Ownership of Item passes to the folder; a null Item just makes sure the folder is there.
void TFATDirectory::AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) {
    TCustomItem* found = FindChildByName(Name, true, 0);
    TCustomDirectory* folder = found ? found->AsDirectory() : nullptr;
    if (!folder) {
        auto made = std::make_unique<TFATDirectory>();
        made->SetName(Name);
        made->Drive = Drive;
        // This folder has no place on the disk, its cluster and sector being 0. Without a child
        // list, ForEachAt would try to read it.
        made->EnsureChildren();
        folder = static_cast<TCustomDirectory*>(AddChild(std::move(made)));
    }
    if (Item) folder->AddChild(std::move(Item));
}

std::string TFATDirectory::GetFileListLine() {
    const std::string condition = IsDeleted() ? ConditionText(Condition) : std::string();
    return ItemListLine(*this, "%-20.20s  %-10s     %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s", "",
                        FirstCluster, condition);
}

void TFATDirectory::UpdateTreeItem(TTreeNode& Row) {
    try {
        std::string condition;
        if (IsDeleted()) condition = TranslateText(Condition == cndPoor ? "poor" : "good");
        FillItemRow(*this, Row, "", Format("%u", FirstCluster), condition);
    } catch (const std::exception& e) {
        DebugLogF(1, "TFatDirectory.UpdateTreeItem: EXCEPTION occured %s at address: %p", e.what(),
                  static_cast<const void*>(__builtin_return_address(0)));
    }
}

int TFATDirectory::CompareChildren(TCustomItem& A, TCustomItem& B, int Column) {
    // Items that are neither FAT folders nor FAT files sort as cluster 0.
    const auto cluster = [](TCustomItem& I) -> uint32_t {
        if (auto* d = dynamic_cast<TFATDirectory*>(&I)) return d->FirstCluster;
        if (auto* f = dynamic_cast<TFATFile*>(&I)) return f->FirstCluster;
        return 0;
    };
    return CompareItemColumns(A, B, Column, cluster(A), cluster(B));
}

bool TFATDirectory::StartsLikeFolder(TFATdrive& D, uint32_t Cluster) {
    uint32_t parent = 0;
    // The range check comes first, so a number outside the volume costs no read. The parent
    // cluster is needed for the call but not used.
    return D.IsValidCluster(Cluster) && D.Analyser.IsSubdirectoryStart(D, Cluster, 0, parent);
}

void TFATDirectory::ReadChildren() {
    // Set before the first return: ForEachAt uses the list without a null check, so a folder that
    // cannot be read must end up with an empty one.
    Children = std::make_unique<TItemList>();
    TFATdrive* D = FATDrive();
    if (!D) return;
    // A folder located by its sector (a root area) has no "." and "..", nor
    // has a root found lost; the search checked what it put below "Lost".
    const bool top = TopLevel || D->IsTopFolder(this) || (FirstCluster == 0 && FirstSector != 0) ||
                     (Parent && Parent == D->Lost.get());
    if (!top) {
        // A folder whose cluster is one of its ancestors' would open itself again.
        int level = 0;
        for (const TCustomDirectory* p = Parent; p && level <= MaxDirDepth; p = p->Parent, ++level) {
            const auto* fp = dynamic_cast<const TFATDirectory*>(p);
            if (fp && fp->FirstCluster == FirstCluster && fp->FirstSector == FirstSector) {
                DebugLogF(1, "TFATDirectory.ReadChildren: folder %s names its ancestor %s (cluster %d); not read",
                          GetName(), fp->GetName(), FirstCluster);
                return;
            }
        }
        uint32_t parentCluster = 0, own = 0;
        if (!D->Analyser.IsSubdirectoryStart(*D, FirstCluster, FirstSector, parentCluster, &own)) return;
        // A "." that names another cluster: what lies there is another
        // folder, or this one written under another geometry than the
        // drive's. A live folder is not there; a deleted or lost one is read
        // with its files in poor condition.
        const uint32_t named = D->FATtype == ftFAT32 ? own : own & 0xFFFFu;
        if (FirstCluster >= 2 && named != 0 && named != FirstCluster) {
            if (!IsDeleted() && !(Flags & ifLost)) {
                DebugLogF(1, "TFATDirectory.ReadChildren: folder %s at cluster %d names cluster %d; not read", GetName(),
                          FirstCluster, named);
                return;
            }
            // Has to be set before the flags are taken below, as the children inherit it from
            // there.
            Flags |= ifOtherGeometry;
        }
    }
    const TOptions& opt = DeviceOptions();
    const bool thisDeleted = IsDeleted();
    const bool thisLost = (Flags & ifLost) != 0;
    const uint32_t otherGeometry = Flags & ifOtherGeometry;
    // Windows NT systems clear the high word of the first cluster when they delete an entry on
    // FAT32. Up to 65535 clusters the low word is the whole number and no search is needed.
    const bool highWordSearch = IsWinNT() && D->CountOfClusters > 65535;
    TDirCursor cursor = D->StartCursor(FirstCluster, FirstSector);
    std::string name;
    TDirEntry e;
    // A deleted folder is read without the FAT, since its chain is no longer kept there; its
    // clusters are then taken one after the other.
    while (D->GetNextEntry(cursor, !thisDeleted, ChildFilter.FilterDeleted != 0, name, e)) {
        try {
            if (!TFATAnalyser::IsValidEntry(e, D->CountOfClusters)) continue;
            const TDirEntryView v{e};
            const bool entryDeleted = v.IsDeleted();
            const bool deleted = entryDeleted || thisDeleted;
            if (v.Attr() & faDirectory) {
                if (name == "." || name == "..") continue;
                uint32_t cluster = v.FirstCluster();
                // A live entry is taken at its word. The cluster of a deleted one may have been
                // reused, so it must still look like the start of a folder.
                if (entryDeleted) {
                    if (cluster <= 65535 && highWordSearch) {
                        if (!opt.tryAllWhenAddingDeletedChildren) continue;
                        bool found = false;
                        // Tries the possible high words in rising order and keeps the first
                        // cluster that looks like a folder. With high word 0 and low word 5 the
                        // candidates are 5, 65541, 131077 and so on, until one exceeds the cluster
                        // count.
                        for (uint32_t h = v.ClusterHigh(); h <= 65535; ++h) {
                            const uint32_t candidate = (h << 16) | v.ClusterLow();
                            if (candidate > D->CountOfClusters) break;
                            if (StartsLikeFolder(*D, candidate)) {
                                cluster = candidate;
                                found = true;
                                break;
                            }
                        }
                        if (!found) continue;
                    } else if (!StartsLikeFolder(*D, cluster)) {
                        continue;
                    }
                }
                auto d = std::make_unique<TFATDirectory>();
                d->Drive = Drive;
                d->FirstCluster = cluster;
                d->SetName(StoredEntryName(name));
                TakeEntryStamps(*d, e);
                if (deleted) {
                    d->Flags = ifDeleted;
                    d->Condition = cndPoor;
                    // A FAT entry of 0 means the first cluster is free, so nothing else has
                    // claimed it. The later clusters are not looked at.
                    if (cluster >= 2 && D->GetFAT(cluster, 0) == 0) d->Condition = cndGood;
                } else if (thisLost) {
                    d->Flags = ifLost;
                }
                d->Flags |= otherGeometry;
                AddChild(std::move(d));
            } else if (!(v.Attr() & faVolumeLabel)) {
                // Folders are not filtered this way, because a live folder may still hold deleted
                // files.
                if (ChildFilter.FilterDeleted && ChildFilter.DeletedOnly && !deleted) continue;
                auto f = std::make_unique<TFATFile>();
                f->Drive = Drive;
                f->FirstCluster = v.FirstCluster();
                f->Attributes = v.Attr();
                f->Size = v.FileSize();
                TakeEntryStamps(*f, e);
                f->SetName(StoredEntryName(name));
                if (deleted)
                    f->Flags = ifDeleted;
                else if (thisLost)
                    f->Flags = ifLost;
                f->Flags |= otherGeometry;
                AddChild(std::move(f));
            }
        } catch (const std::exception&) {
            // One entry that cannot be handled does not end the folder.
        }
    }
}

uint64_t TFATDirectory::FolderKey() const {
    if (FirstCluster == 0 && FirstSector == 0) return TCustomDirectory::FolderKey();  // a made-up folder
    // Bit 63 keeps the two kinds of numbers apart: cluster 5 and sector 5 give different keys. The
    // cluster decides when both are set.
    return FirstCluster != 0 ? (uint64_t{1} << 63) | FirstCluster : FirstSector & ~(uint64_t{1} << 63);
}

bool TFATDirectory::ForEachChild(const TChildCallback& Callback, void* Data) {
    TFolderWalk walk("TFATDirectory.ForEachChild");
    // The start folder is entered first, so an entry further down that names it again does not get
    // it read a second time.
    walk.Enter(FolderKey(), GetName());
    return ForEachAt(Callback, Data, 0, walk);
}

bool TFATDirectory::ForEachAt(const TChildCallback& Callback, void* Data, int Level, TFolderWalk& Walk) {
    if (Level > MaxDirDepth) {
        DebugLog("TFATDirectory.ForEachChild: error! reclevel > maxdirdepth (damaged directory)", 1);
        // Answers true so that the walk goes on with the folders beside this one.
        return true;
    }
    const bool readHere = !Children;
    if (readHere) ReadChildren();
    bool answer = true;
    for (auto& c : *Children) {
        answer = Callback(*c, Data);
        if (!answer) break;
        ProcessMainFormMessages();
    }
    if (ChildFilter.Recursive) {
        for (auto& c : *Children) {
            auto* d = dynamic_cast<TFATDirectory*>(c.get());
            // A folder read from the disk is entered once per walk, however
            // many entries name it; one whose children are kept is walked as
            // kept, and its place counts as entered.
            if (!d) continue;
            const bool first = Walk.Enter(d->FolderKey(), d->GetName());
            if (!d->Children && !first) continue;
            answer = d->ForEachAt(Callback, Data, Level + 1, Walk);
            if (!answer) break;
        }
    }
    // Frees the items read for this walk, so a deep walk holds just the folders on its current
    // path. A callback must not keep references to such items.
    if (readHere) Children.reset();
    return answer;
}

}  // namespace rec
