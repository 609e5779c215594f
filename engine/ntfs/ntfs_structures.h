// NTFS on-disk structures: the boot sector, FILE records and their attributes,
// run lists, update-sequence fixups, index blocks and the file-name value. Every
// field is decoded little-endian from a bounds-checked span; nothing read from a
// disk may lead a read outside the buffer that holds it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/little_endian.h"

namespace rec {

using TBytes = std::span<const uint8_t>;
using TMutableBytes = std::span<uint8_t>;

// Attribute types.
inline constexpr uint32_t AttrStandardInformation = 0x10;
inline constexpr uint32_t AttrAttributeList = 0x20;
inline constexpr uint32_t AttrFileName = 0x30;
inline constexpr uint32_t AttrVolumeName = 0x60;
inline constexpr uint32_t AttrVolumeInformation = 0x70;
inline constexpr uint32_t AttrData = 0x80;
inline constexpr uint32_t AttrIndexRoot = 0x90;
inline constexpr uint32_t AttrIndexAllocation = 0xA0;
inline constexpr uint32_t AttrBitmap = 0xB0;
inline constexpr uint32_t AttrLoggedUtilityStream = 0x100;
inline constexpr uint32_t AttrEnd = 0xFFFFFFFF;

// Attribute header flags.
inline constexpr uint16_t AttrFlagCompressed = 0x0001;
inline constexpr uint16_t AttrFlagEncrypted = 0x4000;

// File-name flags and namespaces.
inline constexpr uint32_t FileNameFlagDirectory = 0x10000000;
inline constexpr uint8_t NamespacePosix = 0;
inline constexpr uint8_t NamespaceWin32 = 1;
inline constexpr uint8_t NamespaceDos = 2;
inline constexpr uint8_t NamespaceWin32AndDos = 3;

// The sparse sentinel LCN.
inline constexpr int64_t SparseLcn = -1;

// Limits on what the disk may ask for.
inline constexpr uint32_t MinFileRecordBytes = 512;
inline constexpr uint32_t MaxFileRecordBytes = 65536;
inline constexpr uint32_t FixupStride = 512;
inline constexpr size_t FileNameValueHeader = 66;  // the name follows
inline constexpr size_t MinIndexEntryBytes = 84;     // an entry with a key
inline constexpr size_t IndexEntryHeaderBytes = 16;  // the closing entry of a node
// Largest attribute value or list read whole into memory.
inline constexpr uint64_t MaxWholeAttributeBytes = 256ull * 1024 * 1024;

// Names of the system files by record number.
extern const std::array<std::u16string_view, 14> SystemFileNames;
inline constexpr std::u16string_view NameI30 = u"$I30";
inline constexpr std::u16string_view NameBad = u"$BAD";
inline constexpr std::u16string_view NameEfs = u"$EFS";

// Checked pointer arithmetic.
const uint8_t* OffsetPtr(const uint8_t* P, uint64_t N);
bool RangeInside(const uint8_t* P, uint64_t Len, const uint8_t* Base, uint64_t BaseLen);
uint64_t SubOrZero(uint64_t A, uint64_t B);
constexpr uint64_t MftRef48(uint32_t Low32, uint16_t High16) {
    return (static_cast<uint64_t>(High16) << 32) | Low32;
}
// The sub-span [Offset, Offset + Len) or an empty span when it does not lie wholly inside.
TBytes SubSpan(TBytes Data, uint64_t Offset, uint64_t Len);
bool SpanInside(TBytes Inner, TBytes Outer);

// ---- Boot sector

struct TNtfsBootSector {
    uint16_t BytesPerSector = 0;
    uint8_t SectorsPerCluster = 0;
    uint64_t TotalSectors = 0;
    uint64_t MetaMFTStartLcn = 0;
    uint64_t MFTMirrStartLcn = 0;
    uint32_t ClustersPerFileRecord = 0;
    uint32_t ClustersPerIndexBlock = 0;
};
inline constexpr size_t BootSectorSize = 512;
// The used fields of a 512-byte sector (zeros when it is shorter).
TNtfsBootSector ParseBootSector(TBytes Sector);
// Writes the fields back into a 512-byte sector (corrections in memory).
void StoreBootSector(const TNtfsBootSector& Boot, TMutableBytes Sector);
bool IsNTFSBootSector(TBytes Sector);

// ---- Update-sequence fixups (FILE records and INDX blocks)

void ApplyFixups(TMutableBytes Record, size_t Size);
bool HasSignature(TBytes Data, std::string_view Signature);
inline bool IsFileRecord(TBytes Record) { return HasSignature(Record, "FILE"); }

// ---- Attributes

// Attribute names compare without regard to the case of ASCII letters, as the
// volume keeps them ("$Bad" is the "$BAD" stream).
constexpr char16_t FoldAscii(char16_t C) { return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - 32) : C; }
bool AttrNamesEqual(std::u16string_view A, std::u16string_view B);

// One attribute of a record: the buffer that holds it and where it lies. Made
// only for attributes whose header and whole length lie inside the buffer.
struct TNtfsAttr {
    TBytes Record;
    uint32_t Offset = 0;
    uint32_t Length = 0;

    explicit operator bool() const { return Length != 0; }
    TBytes Bytes() const { return Record.subspan(Offset, Length); }
    uint32_t Type() const;
    bool NonResident() const;
    uint16_t Flags() const;
    // The name in UTF-16 units; empty when it does not lie inside the attribute.
    std::u16string Name() const;
    bool NameIs(std::u16string_view Wanted) const;
    // Resident value (empty when it does not lie inside the record).
    uint32_t ValueLength() const;
    uint16_t ValueOffset() const;
    TBytes Value() const;
    bool ValueInsideRecord() const;
    // Non-resident extent.
    uint64_t FirstVcn() const;
    uint64_t LastVcn() const;
    uint16_t RunListOffset() const;
    uint64_t AllocatedSize() const;
    uint64_t DataSize() const;
    bool HoldsVcn(uint64_t Vcn) const { return !NonResident() || (FirstVcn() <= Vcn && Vcn <= LastVcn()); }
};

inline constexpr uint32_t ResidentHeaderBytes = 24;
inline constexpr uint32_t NonResidentHeaderBytes = 64;

// The attribute at Offset of the record, when its header and its whole length lie
// inside; an end marker or a damaged header gives an empty attribute.
TNtfsAttr AttributeAt(TBytes Record, uint64_t Offset);
uint16_t FirstAttributeOffset(TBytes Record);
// Calls Fn(attr) for each attribute of the record in order until Fn returns false
// or the walk meets the end or a damaged attribute.
template <typename F>
void ForEachAttribute(TBytes Record, F&& Fn) {
    uint64_t off = FirstAttributeOffset(Record);
    while (true) {
        const TNtfsAttr a = AttributeAt(Record, off);
        if (!a || !Fn(a)) return;
        off += a.Length;
    }
}
// The Index-th attribute (from 0) of Type whose name equals Name (empty: unnamed).
TNtfsAttr FindAttributeInRecord(TBytes Record, uint32_t Type, int Index, std::u16string_view Name);

uint64_t AttrDataSize(const TNtfsAttr& A);
uint64_t AttrAllocatedSize(const TNtfsAttr& A);

// ---- Run lists

int RunEntrySize(TBytes Entry);
uint32_t RunLength(TBytes Entry);
int64_t RunOffset(TBytes Entry);

struct TRunCursor {
    uint32_t Offset = 0;  // into the run list; 0: start at the first entry
    int64_t Base = 0;     // first LCN of the last run with clusters
    int64_t Lcn = 0;      // this run's LCN, SparseLcn for a sparse run
    uint32_t Length = 0;  // this run's clusters
};
bool NextRun(const TNtfsAttr& A, TRunCursor& Cursor);

struct TRunHit {
    int64_t Lcn = 0;        // the cluster of Vcn, or SparseLcn
    uint64_t Remaining = 0; // clusters of the run from Vcn on
    int64_t RunStartLcn = 0;
};
bool FindRun(const TNtfsAttr& A, uint64_t Vcn, TRunHit& Hit);
int64_t GetFirstLCN(const TNtfsAttr& A);

// ---- Values

struct TStandardInformation {
    uint64_t CreationTime = 0;
    uint64_t ModificationTime = 0;
    uint64_t ChangeTime = 0;
    uint64_t AccessTime = 0;
    uint32_t FileAttributes = 0;
};
bool ParseStandardInformation(TBytes Value, TStandardInformation& Out);

struct TFileNameValue {
    uint64_t ParentRef = 0;  // record number (48 bits)
    uint64_t CreationTime = 0;
    uint64_t ModificationTime = 0;
    uint64_t ChangeTime = 0;
    uint64_t AccessTime = 0;
    uint64_t AllocatedSize = 0;
    uint64_t RealSize = 0;
    uint32_t Flags = 0;
    uint8_t Namespace = 0;
    std::u16string Name;
    bool IsDirectory() const { return (Flags & FileNameFlagDirectory) != 0; }
};
// False when the value is shorter than its header or its name.
bool ParseFileName(TBytes Value, TFileNameValue& Out);

struct TAttrListEntry {
    uint32_t Type = 0;
    uint16_t Length = 0;
    uint64_t FirstVcn = 0;
    uint64_t RecordNumber = 0;
    std::u16string Name;
};
inline constexpr size_t AttrListEntryMin = 32;
// The entry at Offset of the list; false when it does not lie inside with 32
// bytes, has length 0 or type 0xFFFFFFFF.
bool ParseAttrListEntry(TBytes List, uint64_t Offset, TAttrListEntry& Out);

// The entry of the list that holds Vcn of the Index-th attribute of Type and
// Name (empty: unnamed ones only): the last such entry whose first VCN is not above Vcn.
bool SelectAttrListEntry(TBytes List, uint32_t Type, std::u16string_view Name, int Index, uint64_t Vcn,
                         TAttrListEntry& Out);

struct TVolumeInformation {
    uint8_t MajorVersion = 0;
    uint8_t MinorVersion = 0;
    uint16_t Flags = 0;
    bool Dirty() const { return (Flags & 1) != 0; }
};
bool ParseVolumeInformation(TBytes Value, TVolumeInformation& Out);

// ---- Index entries and blocks

inline constexpr uint16_t IndexEntrySubNode = 0x01;
inline constexpr uint16_t IndexEntryLast = 0x02;

struct TIndexEntry {
    uint64_t FileRef = 0;  // low 48 bits: the record number
    uint16_t Length = 0;
    uint16_t Flags = 0;
    TBytes Key;            // the file-name value (the rest of the entry after 16)
    uint64_t SubNodeVcn = 0;
    uint64_t RecordNumber() const { return FileRef & 0xFFFFFFFFFFFFull; }
};
// The entry at Offset of Buffer; false when it does not lie inside with 84 bytes
// (a closing entry: 16, or 24 with a sub-node) or its length is too short.
bool ParseIndexEntry(TBytes Buffer, uint64_t Offset, TIndexEntry& Out);

struct TIndexBlockTest {
    bool Valid = false;
    int EntryCount = 0;
};
TIndexBlockTest IsIndexBlock(TMutableBytes Buffer, size_t Size);
inline constexpr size_t IndexNodeHeaderOffset = 24;

// ---- Bits

bool TestBit(TBytes Map, uint64_t Bit);
void SetBit(TMutableBytes Map, uint64_t Bit);
uint64_t CountBits(TBytes Map, uint64_t N);
// The set bits from First up to End (not included); bits past the map count as clear.
uint64_t CountBitsInRange(TBytes Map, uint64_t First, uint64_t End);

// UTF-16 name to UTF-8.
std::string NameToUtf8(std::u16string_view Name);

}  // namespace rec
