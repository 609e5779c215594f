// Pieces of the session-file records shared by drives, folders and files:
// the record magics, the child type codes and string records that raise on
// failure (the session loader catches EReadError / EWriteError at its top).
#pragma once

#include <cstdint>
#include <string>

#include "engine/devices/device_record.h"
#include "foundation/stream.h"

namespace rec {

inline constexpr uint32_t DriveListMagic = 0xAABB0002;
inline constexpr uint32_t DriveRecordMagic = 0xFFEE0002;
inline constexpr uint32_t ItemRecordMagic = 0xFFEE0001;

// Child type codes of folder records.
enum : uint32_t {
    stcNTFSFile = 1,
    stcNTFSDirectory = 2,
    stcFATFile = 3,
    stcFATDirectory = 4,
    stcCDFSFile = 5,
    stcCDFSDirectory = 6,
    stcRawFile = 7,
    stcRawDirectory = 8,
};

// The fewest bytes one child of a folder record takes: its type code and an
// item record with two empty strings.
inline constexpr uint64_t MinChildRecordBytes = 4 + 4 + 4 + 4 + 12 + 4 + 4;

void WriteSessionWide(TStream& Stream, const std::string& Text);
void WriteSessionString(TStream& Stream, const std::string& Text);
std::string ReadSessionWide(TStream& Stream, const char* What);
std::string ReadSessionString(TStream& Stream, const char* What);

}  // namespace rec
