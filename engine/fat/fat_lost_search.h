// The lost-data search of a FAT drive: every cluster the root reaches is
// marked, then each unmarked cluster of the chosen range is looked at. A
// cluster that opens a non-empty subfolder, or looks like a root folder with
// its volume label, becomes a folder below "Lost" (and all it reaches is
// marked); any other cluster goes to the signature scan, whose finds go below
// "Other Lost". On FAT12 and FAT16 the sectors between the FATs and the data
// area come first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rec {

class TFATdrive;
class TFATDirectory;
class TStatusDialog;

// One bit per cluster number 0 .. Count - 1, allocated zeroed.
class TClusterBitmap {
public:
    explicit TClusterBitmap(uint64_t Count) : FCount(Count), FWords((Count + 63) / 64) {}
    uint64_t Size() const { return FCount; }
    bool TestBit(uint64_t N) const { return N < FCount && (FWords[N / 64] >> (N % 64)) & 1; }
    void SetBit(uint64_t N) {
        if (N < FCount) FWords[N / 64] |= uint64_t{1} << (N % 64);
    }
    uint64_t CountBits() const;

private:
    uint64_t FCount;
    std::vector<uint64_t> FWords;
};

// The state of one search run.
class TFATLostSearch {
public:
    TFATLostSearch(TFATdrive& Drive, uint32_t First, uint32_t Last, TStatusDialog* Status);

    // Marks the folder at Cluster (or, with Cluster 0, at Sector) and every
    // folder and file chain it reaches. With RemoveFromLost the lost folders
    // made earlier for a folder reached here are dropped.
    void MarkDirectory(uint32_t Cluster, uint64_t Sector, bool RemoveFromLost);
    // Drops the lost folders made for Cluster (or, with Cluster 0, Sector).
    void RemoveLostFolder(uint32_t Cluster, uint64_t Sector);
    // Appends a lost folder for Cluster (root-like adds the root caption) or,
    // with Cluster 0, for the root-area sector Sector.
    TFATDirectory* AddLostFolder(uint32_t Cluster, uint64_t Sector, bool RootLike);
    // Closes the gaps that dropped folders left in "Lost".
    void PackLost();
    uint32_t LostCount() const { return FLostLive; }
    bool InRange(uint64_t Cluster) const { return Cluster >= FFirst && Cluster <= FLast; }
    bool Cancelled() const;

    TClusterBitmap Bitmap;

private:
    void Step();
    void Refresh(uint32_t Cluster, uint64_t Sector);
    void MarkChain(uint32_t Cluster);
    static uint64_t LostKey(uint32_t Cluster, uint64_t Sector);

    TFATdrive& FDrive;
    uint32_t FFirst, FLast;
    TStatusDialog* FStatus;
    // Where in "Lost" the folders of each key sit.
    std::unordered_multimap<uint64_t, size_t> FLostAt;
    uint32_t FLostLive = 0;
    bool FHoles = false;
};

// The largest cluster number the volume can hold: the drive's count, bounded
// by the sectors the volume and its device have behind the data start.
uint32_t LastClusterOfVolume(const TFATdrive& Drive);

}  // namespace rec
