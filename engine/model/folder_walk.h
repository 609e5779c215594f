// The folders one recursive ForEachChild walk has entered. A damaged tree in
// which many entries name the same folder would otherwise be read once per
// path to it, exponentially often; with this each folder is entered once.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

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

}  // namespace rec
