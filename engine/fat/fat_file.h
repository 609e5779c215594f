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
    // A read-only stream over the data; with Quiet False a damaged chain asks
    // for the FAT copy (Cancel gives null) and deleted FAT32 files get their
    // first cluster's high word by a signature trial.
    std::unique_ptr<TStream> CreateStream(bool Quiet) override;
    // Saves the data (through SaveContext), trying the high words of a
    // deleted FAT32 file's first cluster.
    bool SaveTo(const std::string& TargetFolder) override;
    bool SaveChainCheck(uint8_t& FATNo, bool& Intact, uint8_t& Copies) override;
    // Size, cut to what the clusters a save reads can hold (the chain of a
    // live file in the FAT copy the save follows, the volume from the first
    // cluster on for a deleted one).
    uint64_t SaveSize() override;
    // Size, cut to what a read from Cluster following FATNo can deliver.
    uint64_t ReadableSize(uint32_t Cluster, uint8_t FATNo);
    // One save of the chain that starts at Cluster; True when all Size bytes were written.
    bool SaveToUsingCluster(const std::string& TargetFolder, uint8_t FATNo, uint32_t Cluster, bool ReplaceOwn = false);
    // The high-word trials apply (deleted FAT32 file that kept only the low
    // word), with the option that allows them.
    bool ClusterTrialsApply(bool Option) const;
    // The largest high word h (at most 255) for which (h << 16) | low word is
    // still a cluster number of the drive; 0 when none above 0 is.
    uint32_t ClusterCombinations() const;
    // The first high word from the stored one on whose candidate's first
    // bytes match a known file signature; the candidate, 0 when none does.
    uint32_t FindClusterBySignature(uint8_t FATNo, uint32_t Bytes);
    // The file record, then Attributes (u8), Sector and FirstCluster (u32 each).
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    uint32_t SessionTypeCode() const override;

    bool ChainInit(TChainState& State) const;
    // ChainInit for a read from Cluster following FATNo, its Size cut to
    // ReadableSize (State.Size below Size tells that it was cut).
    bool ChainStart(TChainState& State, uint32_t Cluster, uint8_t FATNo);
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

// A read-only stream over a FAT file's chain.
class TFATStream : public TStream {
public:
    TFATStream(TFATFile* AFile, uint8_t AFATNo);
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t) override {}

    TFATFile* File;  // not owned
    uint8_t FATNo;
    std::unique_ptr<TChainState> State;  // none when the chain could not be set up
};

}  // namespace rec
