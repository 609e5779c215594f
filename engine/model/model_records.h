// The process-wide records the main window fills before it calls a drive.
#pragma once

#include <cstdint>

namespace rec {

class TStatusDialog;

// Steers the next ReadChildren and ForEachChild.
struct TChildFilter {
    uint8_t FilterDeleted = 0;  // deleted-entry filter on
    uint8_t DeletedOnly = 0;    // with the filter on, keep only deleted entries
    uint8_t Recursive = 0;      // ForEachChild descends into subfolders
};
extern TChildFilter ChildFilter;

// The arguments of the next FindLostData.
struct TFindLostDataParams {
    uint8_t ShowRangeDialog = 0;
    TStatusDialog* StatusDialog = nullptr;
};
extern TFindLostDataParams FindLostDataParams;

// Item Flags bits shared by every file system.
inline constexpr uint32_t ifDeleted = 0x01;
inline constexpr uint32_t ifLost = 0x02;

// Condition codes.
inline constexpr uint32_t cndGood = 1;
inline constexpr uint32_t cndPoor = 2;
inline constexpr uint32_t cndFair = 4;
inline constexpr uint32_t cndUnknown = 8;

// Drive Flags bits.
inline constexpr uint32_t dfBootSecFound = 0x01;
inline constexpr uint32_t dfRebuilt = 0x02;
inline constexpr uint32_t dfFoundByScan = 0x04;
inline constexpr uint32_t dfQuickFormatted = 0x08;
inline constexpr uint32_t dfFromSession = 0x10;
inline constexpr uint32_t dfNotMounted = 0x20;
inline constexpr uint32_t dfUnreadable = 0x40;
inline constexpr uint32_t dfDeviceMissing = 0x80;

// Depth of folder climbs and descents before a walk gives up.
inline constexpr int MaxDirDepth = 256;

}  // namespace rec
