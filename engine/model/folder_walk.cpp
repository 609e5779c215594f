/*
 * Walks a folder tree through a callback, parents before their subfolders, and keeps a damaged
 * tree from being read over and over. WalkChildren marks the start folder as entered, then WalkAt
 * handles one level: callbacks for the whole child list first, the descent second. The entered
 * keys live in the TChildWalk, so one object serves one walk; reused, it would take the folders of
 * the former walk as already met.
 */
#include "engine/model/folder_walk.h"

#include "engine/model/custom_item.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/model/model_records.h"
#include "foundation/debug_box.h"

namespace rec {

bool TFolderWalk::Enter(uint64_t Key, const std::string& Name) {
    if (FEntered.insert(Key).second) return true;
    if (!FLogged) {
        FLogged = true;
        DebugLogF(1, "%s: folder %s was entered before in this walk (damaged directory); not entered again", FOrigin,
                  Name);
    }
    return false;
}

bool TFolderWalk::Enter(const TCustomDirectory& Folder) {
    return Enter(Folder.FolderKey(), Folder.GetName());
}

namespace {

bool WalkAt(TCustomDirectory& Folder, const TChildCallback& Callback, void* Data, int Level, TChildWalk& Walk) {
    if (Level > MaxDirDepth) {
        DebugLog(Walk.DepthError, 1);
        // True ends only this branch; the caller goes on with the next sibling folder.
        return true;
    }
    // Noted before the read, so that the end of the walk frees only a list read here and leaves
    // one that was already kept.
    const bool readHere = !Folder.Children;
    if (readHere) Folder.ReadChildren();
    if (!Folder.Children) return true;
    bool answer = true;
    for (auto& c : *Folder.Children) {
        answer = Callback(*c, Data);
        if (!answer) break;
        if (Walk.PumpMessages) ProcessMainFormMessages();
    }
    if (ChildFilter.Recursive) {
        for (auto& c : *Folder.Children) {
            TCustomDirectory* d = c->AsDirectory();
            uint64_t key = 0;
            const TWalkEntry entry = d ? Walk.KeyOf(*d, key) : TWalkEntry::Skip;
            // A folder read from the disk is entered once per walk, however
            // many entries name it; one whose children are kept is walked as
            // kept, and its place counts as entered.
            if (entry == TWalkEntry::Skip) continue;
            if (entry == TWalkEntry::ByKey) {
                const bool first = Walk.Entered.Enter(key, d->GetName());
                if (!d->Children && !first) continue;
            }
            answer = WalkAt(*d, Callback, Data, Level + 1, Walk);
            if (!answer) break;
        }
    }
    if (readHere) Folder.Children.reset();
    return answer;
}

}  // namespace

bool WalkChildren(TCustomDirectory& Folder, const TChildCallback& Callback, void* Data, TChildWalk& Walk) {
    uint64_t key = 0;
    // With the start folder entered, a descendant that names it again is not read a second time.
    if (Walk.KeyOf(Folder, key) == TWalkEntry::ByKey) Walk.Entered.Enter(key, Folder.GetName());
    return WalkAt(Folder, Callback, Data, 0, Walk);
}

}  // namespace rec
