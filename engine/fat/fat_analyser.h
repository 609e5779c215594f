// The entry and name routines of the FAT reader: short names and labels, the
// deleted-name marker, FAT entry classes and the tests that tell genuine
// directory entries and folder starts from other data. The FAT analyser's scan
// builds on this class; every FAT drive owns one for these routines.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/fat/fat_structures.h"

namespace rec {

class TDevice;
class TFATdrive;
class TStatusDialog;

class TFATAnalyser {
public:
    // The 8.3 name with its dot; the lower-case flags of byte 12 lower the
    // ASCII letters of the base or the extension.
    static std::string ShortName(const TDirEntry& Entry);
    static std::string LabelText(const TDirEntry& Entry);
    // Every U+00E5 becomes the option DeletedChar.
    static std::string ApplyDeletedChar(const std::string& Name);
    static uint8_t ClassifyEntry(uint8_t FATType, uint32_t Value);
    static bool IsValidEntry(const TDirEntry& Entry, uint32_t MaxCluster);
    static bool IsDirectorySector(std::span<const uint8_t> Buffer, uint64_t MaxFileSize, uint32_t MaxCluster);

    // First sector of Cluster (or the sector Sector when Cluster is 0).
    bool IsDirectoryCluster(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector);
    // "." and ".." open the folder at Cluster (or Sector).
    bool IsSubdirectoryStart(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector, uint32_t& ParentCluster);
    bool IsEmptySubdirectory(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector);
    bool HasOneVolumeLabel(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector);

    // The full device scan shows the analyser every sector in ascending
    // order, with the bytes available from it; Stop builds what was found
    // (also after a cancelled scan).
    void AnalyseSecStart(TDevice* ADevice);
    void AnalyseSec(TDevice* ADevice, uint64_t Sector, const uint8_t* Buffer, uint32_t Available);
    void AnalyseSecStop(TStatusDialog* Status);
    uint32_t DrivesAdded = 0;
    uint64_t DirCount = 0;
    uint64_t FileCount = 0;
};

// The 11 name bytes of a short entry as UTF-8 (Windows-1252; 0xE5 is U+00E5).
std::string ShortNameBytesToUtf8(std::string_view Bytes);

}  // namespace rec
