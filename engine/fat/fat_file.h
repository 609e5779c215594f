// The file of FAT drives and its cluster chain: reading, seeking and the check
// that rates the chain (and so the file's condition).
#pragma once

#include <cstdint>

#include "engine/model/custom_item.h"

namespace rec {

class TFATdrive;

// One open read along a file's clusters.
struct TChainState {
    uint32_t First = 0;
    uint32_t Current = 0;
    uint32_t Position = 0;
    uint32_t Size = 0;
};

class TFATFile : public TCustomFile {
public:
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TFATFile>(); }
    std::string GetName() const override;
    void AssignTo(TCustomItem& Target) override;
    bool Rename(const std::string& NewName) override;
    std::string GetFileListLine() override;
    void UpdateTreeItem(TTreeNode& Row) override;
    // Streams and saving of FAT files are not built yet (null / False, logged).
    std::unique_ptr<TStream> CreateStream(bool Quiet) override;
    bool SaveTo(const std::string& TargetFolder) override;
    // The file record, then Attributes (u8), Sector and FirstCluster (u32 each).
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    uint32_t SessionTypeCode() const override;

    bool ChainInit(TChainState& State) const;
    // False when Position lies beyond Size or a sector could not be read; Got
    // tells how many bytes were delivered before.
    bool ChainRead(TChainState& State, uint32_t Count, uint32_t& Got, uint8_t FATNo, uint8_t* Buffer);
    bool ChainSeek(TChainState& State, uint32_t NewPosition, uint8_t FATNo);
    bool CheckChain(uint8_t& FATNo, uint32_t& Percent);
    void ComputeCondition();

    TFATdrive* FATDrive() const;

    uint8_t Attributes = 0;
    uint32_t Sector = 0;
    uint32_t FirstCluster = 0;
};

}  // namespace rec
