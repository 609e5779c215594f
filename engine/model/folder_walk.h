// The folders one recursive ForEachChild walk has entered. A damaged tree in
// which many entries name the same folder would otherwise be read once per
// path to it, exponentially often; with this each folder is entered once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "engine/model/custom_item.h"

namespace rec {

class TCustomDirectory;

class TFolderWalk {
public:
    // Origin heads the log line (the walking class's "TXxx.ForEachChild").
    explicit TFolderWalk(std::string Origin) : FOrigin(std::move(Origin)) {}
    // True the first time Key (a folder's place on the disk) is met in this
    // walk; a folder met again is logged, once per walk.
    bool Enter(uint64_t Key, const std::string& Name);
    // Enter with the folder's own key (its place on the disk).
    bool Enter(const TCustomDirectory& Folder);

private:
    std::string FOrigin;
    std::unordered_set<uint64_t> FEntered;
    bool FLogged = false;
};

// How a recursive walk treats a child folder: not at all, always, or once per
// walk by its place on the disk (Key).
enum class TWalkEntry { Skip, Always, ByKey };
using TWalkKey = std::function<TWalkEntry(TCustomDirectory& Folder, uint64_t& Key)>;

// The walk of ForEachChild that the file systems share: Callback for each child
// in order until it answers False, then, with ChildFilter.Recursive, each child
// folder walked the same way until one walk answers False. A folder without a
// child list reads its children for the walk and drops them again. From depth
// MaxDirDepth + 1 on, DepthError is logged and the walk goes no deeper.
struct TChildWalk {
    TChildWalk(std::string Origin, std::string ADepthError, bool APumpMessages, TWalkKey AKeyOf)
        : Entered(std::move(Origin)), DepthError(std::move(ADepthError)), PumpMessages(APumpMessages),
          KeyOf(std::move(AKeyOf)) {}
    TFolderWalk Entered;
    std::string DepthError;
    bool PumpMessages;  // the main window's messages after each callback
    TWalkKey KeyOf;
};
bool WalkChildren(TCustomDirectory& Folder, const TChildCallback& Callback, void* Data, TChildWalk& Walk);

}  // namespace rec
