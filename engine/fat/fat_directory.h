// The folder of FAT drives, located by its first cluster or, for the fixed
// root area and folders found sector by sector, by its first sector.
#pragma once

#include <cstdint>

#include "engine/model/custom_item.h"

namespace rec {

class TFATdrive;
class TFATFile;
class TFolderWalk;

class TFATDirectory : public TCustomDirectory {
public:
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TFATDirectory>(); }
    std::string GetName() const override;
    void AssignTo(TCustomItem& Target) override;
    bool Rename(const std::string& NewName) override;
    std::string GetFileListLine() override;
    void UpdateTreeItem(TTreeNode& Row) override;
    bool ForEachChild(const TChildCallback& Callback, void* Data) override;
    int CompareChildren(TCustomItem& A, TCustomItem& B, int Column) override;
    void ReadChildren() override;
    void AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) override;
    // FirstSector and FirstCluster (u32 each), then the folder record.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    uint32_t SessionTypeCode() const override;

    TCustomItem* FindChildByCluster(uint32_t Cluster, bool IsDirectory);
    TFATdrive* FATDrive() const;

    uint32_t FirstCluster = 0;
    uint64_t FirstSector = 0;
    // Read as a top folder (no "." and ".." expected): the drive's own test folder.
    bool TopLevel = false;

private:
    bool ForEachAt(const TChildCallback& Callback, void* Data, int Level, TFolderWalk& Walk);
    bool StartsLikeFolder(TFATdrive& D, uint32_t Cluster);
};

}  // namespace rec
