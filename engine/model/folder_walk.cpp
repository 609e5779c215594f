#include "engine/model/folder_walk.h"

#include "engine/model/custom_item.h"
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

}  // namespace rec
