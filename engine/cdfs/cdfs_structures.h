// The on-disc structures of CD/DVD media: the two table-of-contents answers
// of an optical drive (READ TOC formats 0 and 2, big-endian) and the ISO 9660
// volume descriptors and directory records (both-endian). Everything here
// decodes bytes that came from the medium: every field is read from a span
// whose length was checked first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/devices/optical_image.h"

namespace rec {

inline constexpr size_t IsoSectorSize = 2048;
// The bytes of a volume descriptor that are kept.
inline constexpr size_t VolumeDescriptorSize = 2008;
using TVolumeDescriptor = std::array<uint8_t, VolumeDescriptorSize>;

// Fixed part of a directory record before its name.
inline constexpr size_t DirRecordFixedSize = 33;
// Offset of the root directory record in a volume descriptor.
inline constexpr size_t RootRecordOffset = 156;

// The most sectors of directory data one folder reads (4 MiB).
inline constexpr uint32_t MaxFolderSectors = 2048;
// The most volume descriptors one data track yields.
inline constexpr size_t MaxVolumeDescriptors = 64;

// The lead-out's point in the full TOC (its track number in the plain TOC is TocLeadOut).
inline constexpr uint8_t FullTocLeadOut = 0xA2;

// One track of the plain TOC.
struct TTocTrack {
    uint8_t Number = 0;
    uint8_t Control = 0;  // ADR/control byte; bit 2 (value 4): data track
    uint32_t Start = 0;   // LBA
    bool IsData() const { return (Control & 4) != 0; }
};

// READ TOC format 0. The data length and the counts are held to what the
// answer's buffer can carry; the lead-out descriptor is no track.
struct TPlainToc {
    bool Found = false;  // the data length is above 0
    uint8_t FirstTrack = 0, LastTrack = 0;
    uint32_t TrackCount = 0;  // last - first + 1, at most the descriptors present
    std::vector<TTocTrack> Tracks;
    bool HasLeadOut = false;
    uint32_t LeadOut = 0;
    // The track's last sector: before the next track, the lead-out or the
    // device's end (TotalSec - 1); below Start when the track is empty.
    int64_t TrackEnd(size_t Index, uint64_t TotalSec) const;
};
TPlainToc ParsePlainToc(std::span<const uint8_t> Answer);

// One track descriptor (POINT 1..99) of the full TOC.
struct TFullTocTrack {
    uint8_t Session = 0;
    uint8_t Control = 0;
    uint8_t Point = 0;
    uint32_t Start = 0;  // LBA of PMIN:PSEC:PFRAME
    bool IsData() const { return (Control & 4) != 0; }
};

// READ TOC format 2, held to the buffer as the plain TOC is.
struct TFullToc {
    bool Found = false;
    uint8_t FirstSession = 0, LastSession = 0;
    uint32_t SessionCount = 0;     // last - first + 1, at most 99
    uint32_t DescriptorCount = 0;  // descriptors present in the answer
    std::vector<TFullTocTrack> Tracks;  // in the order of the answer
    // Start of the lead-out of each session (point A2), by session number.
    std::array<int64_t, 256> SessionLeadOut{};
    // The track's last sector: before the next track of its own session or
    // its session's lead-out, whichever comes first; the device's end when
    // neither follows.
    int64_t TrackEnd(size_t Index, uint64_t TotalSec) const;
};
TFullToc ParseFullToc(std::span<const uint8_t> Answer);


// M:S:F to LBA: (M * 60 + S) * 75 + F - 150; addresses before LBA 0 give 0.
uint32_t MsfToLba(uint8_t M, uint8_t S, uint8_t F);

// ---- ISO 9660

// A supplementary descriptor (type 2) whose escape sequences (bytes 88-90)
// name UCS-2 level 1, 2 or 3.
bool IsJolietDescriptor(std::span<const uint8_t> Descriptor);
// The folder name of a descriptor type; "ISO9660-Descriptor N" for the types
// without a name.
std::string VolumeDescriptorName(uint8_t Type);

// A directory record: Rec holds the record from its first byte to the end of
// the buffer it lies in.
struct TIsoDirRecord {
    uint8_t Length = 0;
    uint32_t Extent = 0;
    uint32_t DataLength = 0;
    uint8_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int8_t Zone = 0;
    uint8_t FileFlags = 0;
    std::span<const uint8_t> Name;
    bool IsDirectory() const { return (FileFlags & 2) != 0; }
    // The "." and ".." records (name length 1, byte 0 or 1).
    bool IsSelfOrParent() const { return Name.size() == 1 && Name[0] <= 1; }
    uint16_t DosDate() const;
    uint16_t DosTime() const;
};

// The record lies inside Rec (its length covers its name), its both-endian
// copies agree and its recording time is plausible.
bool IsValidDirectoryRecord(std::span<const uint8_t> Rec);
// Decodes a record that IsValidDirectoryRecord accepted.
TIsoDirRecord DecodeDirRecord(std::span<const uint8_t> Rec);

// The item name of a record: big-endian UCS-2 when Joliet, else the bytes as
// 8-bit characters; invalid file-name characters replaced and a version suffix
// (";" not at the end and what follows) cut off.
std::string DirRecordName(std::span<const uint8_t> Name, bool Joliet);
// Names that look like big-endian UCS-2: even length of at least 2 and a zero
// high byte among them.
bool LooksLikeUcs2(std::span<const uint8_t> Name);

}  // namespace rec
