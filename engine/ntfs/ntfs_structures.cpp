/*
 * Decodes the on-disk structures of NTFS from byte spans: boot sector, fixups, attributes, run
 * lists, attribute lists, file names and index entries. Most parsers rest on SubSpan, which
 * answers an out-of-range request with an empty span that they treat as failure. A record needs
 * ApplyFixups before its attributes are read; AttributeAt then gives a view into it, and NextRun,
 * FindRun and GetFirstLCN walk the run list of that view. No state is kept between calls:
 * positions live in the caller's offsets and TRunCursor, and views last only as long as the
 * caller's buffer.
 */
#include "engine/ntfs/ntfs_structures.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/utf_text.h"

namespace rec {

const std::array<std::u16string_view, 14> SystemFileNames = {
    u"$MFT", u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef", u".",       u"$Bitmap",
    u"$Boot", u"$BadClus", u"$Quota",   u"$UpCase",  u"$Secure", u"$Extend", u"$Reparse"};

namespace {

// Builds each unit from two bytes, low byte first, so neither alignment nor host byte order
// matters. A name that runs past Data gives the same empty result as a name of zero units.
std::u16string LoadName(TBytes Data, uint64_t Offset, uint64_t Units) {
    const TBytes b = SubSpan(Data, Offset, Units * 2);
    if (b.size() != Units * 2) return {};
    std::u16string s(Units, u'\0');
    for (size_t i = 0; i < Units; ++i) s[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

}  // namespace

const uint8_t* OffsetPtr(const uint8_t* P, uint64_t N) {
    // The sum is checked as an integer first, because forming a pointer that wraps round would
    // already be undefined.
    if (!P) return nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(P);
    if (N > UINTPTR_MAX - p) return nullptr;
    return P + N;
}

bool RangeInside(const uint8_t* P, uint64_t Len, const uint8_t* Base, uint64_t BaseLen) {
    if (!P || !Base) return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(P);
    const uintptr_t b = reinterpret_cast<uintptr_t>(Base);
    if (Len > UINTPTR_MAX - p || BaseLen > UINTPTR_MAX - b) return false;
    // Both ends may touch: with a base at 1000 and length 100, an empty range at 1100 is still
    // inside. The check above keeps the two sums from wrapping.
    return p >= b && p + Len <= b + BaseLen;
}

// Unsigned subtraction that stops at zero: 5 and 3 give 2, 3 and 5 give 0 instead of a huge
// number.
uint64_t SubOrZero(uint64_t A, uint64_t B) { return (A != 0 && A >= B) ? A - B : 0; }

TBytes SubSpan(TBytes Data, uint64_t Offset, uint64_t Len) {
    // Len is compared with what is left after Offset, not added to it, so huge values from disk
    // cannot wrap. An empty result also arises from Len 0, so callers that allow zero lengths
    // compare sizes instead of testing for empty.
    if (Offset > Data.size() || Len > Data.size() - Offset) return {};
    return Data.subspan(static_cast<size_t>(Offset), static_cast<size_t>(Len));
}

bool SpanInside(TBytes Inner, TBytes Outer) {
    return RangeInside(Inner.data(), Inner.size(), Outer.data(), Outer.size());
}

// ---- Boot sector

TNtfsBootSector ParseBootSector(TBytes Sector) {
    TNtfsBootSector b;
    if (Sector.size() < BootSectorSize) return b;
    b.BytesPerSector = LoadU16(Sector, 11);
    b.SectorsPerCluster = Sector[13];
    b.TotalSectors = LoadU64(Sector, 40);
    b.MetaMFTStartLcn = LoadU64(Sector, 48);
    b.MFTMirrStartLcn = LoadU64(Sector, 56);
    b.ClustersPerFileRecord = LoadU32(Sector, 64);
    b.ClustersPerIndexBlock = LoadU32(Sector, 68);
    return b;
}

// Writes back just the fields that ParseBootSector reads; the other bytes of the sector, such as
// the jump, the name and the 55 AA mark, stay as the caller had them.
void StoreBootSector(const TNtfsBootSector& Boot, TMutableBytes Sector) {
    if (Sector.size() < BootSectorSize) return;
    StoreU16(Sector, 11, Boot.BytesPerSector);
    Sector[13] = Boot.SectorsPerCluster;
    StoreU64(Sector, 40, Boot.TotalSectors);
    StoreU64(Sector, 48, Boot.MetaMFTStartLcn);
    StoreU64(Sector, 56, Boot.MFTMirrStartLcn);
    StoreU32(Sector, 64, Boot.ClustersPerFileRecord);
    StoreU32(Sector, 68, Boot.ClustersPerIndexBlock);
}

bool IsNTFSBootSector(TBytes Sector) {
    if (Sector.size() < BootSectorSize) return false;
    if (Sector[510] != 0x55 || Sector[511] != 0xAA || Sector[0] != 0xEB) return false;
    const uint16_t bps = LoadU16(Sector, 11);
    bool sizeOk = false;
    // Accepts the powers of two from 2 << 8 = 512 to 2 << 12 = 8192.
    for (int k = 8; k <= 12; ++k) sizeOk = sizeOk || bps == (2u << k);
    return sizeOk && std::memcmp(Sector.data() + 3, "NTFS    ", 8) == 0;
}

// ---- Fixups

void ApplyFixups(TMutableBytes Record, size_t Size) {
    // Restores the last two bytes of each stride, which NTFS replaces on disk by a check value.
    // Slot 0 of the array holds that value, so count is one more than the number of strides and
    // copying starts at slot 1. With a stride of 512 and the array at 48, bytes 510 and 511 come
    // from 50 and 51, and bytes 1022 and 1023 from 52 and 53.
    Size = std::min(Size, Record.size());
    const TBytes r(Record.data(), Size);
    uint64_t count = LoadU16(r, 6);
    const uint64_t arrayOffset = LoadU16(r, 4);
    if (count < 2) return;
    // A count too large for the buffer is cut to the strides that fit, so a partly loaded record
    // still gets its fixups.
    if (Size < (count - 1) * FixupStride) count = Size / FixupStride + 1;
    // The whole array must lie inside the record before the first byte is changed.
    if (SubSpan(r, arrayOffset, count * 2).size() != count * 2) return;
    for (uint64_t i = 1; i < count; ++i) {
        const uint64_t at = i * FixupStride - 2;
        if (at + 2 > Size) break;
        Record[at] = Record[arrayOffset + 2 * i];
        Record[at + 1] = Record[arrayOffset + 2 * i + 1];
    }
}

bool HasSignature(TBytes Data, std::string_view Signature) {
    return Data.size() >= Signature.size() && std::memcmp(Data.data(), Signature.data(), Signature.size()) == 0;
}

// ---- Attributes

uint32_t TNtfsAttr::Type() const { return LoadU32(Bytes(), 0); }
bool TNtfsAttr::NonResident() const { return Length > 8 && Record[Offset + 8] != 0; }
uint16_t TNtfsAttr::Flags() const { return LoadU16(Bytes(), 12); }

std::u16string TNtfsAttr::Name() const {
    const TBytes b = Bytes();
    if (b.size() < 12) return {};
    return LoadName(b, LoadU16(b, 10), b[9]);
}

// Compares in place, ignoring ASCII case, without building a string. An empty Wanted matches
// unnamed attributes only.
bool TNtfsAttr::NameIs(std::u16string_view Wanted) const {
    const TBytes b = Bytes();
    if (b.size() < 12 || b[9] != Wanted.size()) return false;
    const TBytes n = SubSpan(b, LoadU16(b, 10), Wanted.size() * 2);
    if (n.size() != Wanted.size() * 2) return false;
    for (size_t i = 0; i < Wanted.size(); ++i)
        if (FoldAscii(static_cast<char16_t>(n[2 * i] | (n[2 * i + 1] << 8))) != FoldAscii(Wanted[i])) return false;
    return true;
}

bool AttrNamesEqual(std::u16string_view A, std::u16string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (FoldAscii(A[i]) != FoldAscii(B[i])) return false;
    return true;
}

// The same header offsets mean different things in the two forms: 16 is the value length when
// resident and the first VCN when not. That is why each accessor tests the form before it loads.
uint32_t TNtfsAttr::ValueLength() const { return NonResident() ? 0 : LoadU32(Bytes(), 16); }
uint16_t TNtfsAttr::ValueOffset() const { return NonResident() ? 0 : LoadU16(Bytes(), 20); }
bool TNtfsAttr::ValueInsideRecord() const {
    // Sizes are compared rather than testing for an empty span, so a resident value of length 0
    // counts as inside.
    return !NonResident() && SubSpan(Record, uint64_t(Offset) + ValueOffset(), ValueLength()).size() == ValueLength();
}
TBytes TNtfsAttr::Value() const {
    if (!ValueInsideRecord()) return {};
    return SubSpan(Record, uint64_t(Offset) + ValueOffset(), ValueLength());
}
uint64_t TNtfsAttr::FirstVcn() const { return NonResident() ? LoadU64(Bytes(), 16) : 0; }
uint64_t TNtfsAttr::LastVcn() const { return NonResident() ? LoadU64(Bytes(), 24) : 0; }
uint16_t TNtfsAttr::RunListOffset() const { return NonResident() ? LoadU16(Bytes(), 32) : 0; }
uint64_t TNtfsAttr::AllocatedSize() const { return NonResident() ? LoadU64(Bytes(), 40) : ValueLength(); }
uint64_t TNtfsAttr::DataSize() const { return NonResident() ? LoadU64(Bytes(), 48) : ValueLength(); }

uint16_t FirstAttributeOffset(TBytes Record) { return LoadU16(Record, 20); }

TNtfsAttr AttributeAt(TBytes Record, uint64_t Offset) {
    const TBytes head = SubSpan(Record, Offset, 16);
    if (head.empty()) return {};
    const uint32_t type = LoadU32(head, 0);
    const uint32_t length = LoadU32(head, 4);
    if (type == AttrEnd || length == 0) return {};
    // The minimum length depends on the form, so an attribute that is returned holds its complete
    // fixed header. A length of 0 was refused above, as it would keep a walk on the same spot.
    const uint32_t headerBytes = head[8] != 0 ? NonResidentHeaderBytes : ResidentHeaderBytes;
    if (length < headerBytes || SubSpan(Record, Offset, length).empty()) return {};
    return TNtfsAttr{Record, static_cast<uint32_t>(Offset), length};
}

TNtfsAttr FindAttributeInRecord(TBytes Record, uint32_t Type, int Index, std::u16string_view Name) {
    TNtfsAttr found;
    int seen = 0;
    ForEachAttribute(Record, [&](const TNtfsAttr& a) {
        if (a.Type() == Type && a.NameIs(Name)) {
            // Index counts from 0 among the attributes that match both type and name; with Index 1
            // the first match is passed over and the second is returned.
            if (seen++ == Index) {
                found = a;
                return false;
            }
        }
        return true;
    });
    return found;
}

uint64_t AttrDataSize(const TNtfsAttr& A) { return A ? A.DataSize() : 0; }
uint64_t AttrAllocatedSize(const TNtfsAttr& A) { return A ? A.AllocatedSize() : 0; }

// ---- Run lists

int RunEntrySize(TBytes Entry) {
    if (Entry.empty()) return 0;
    // The low nibble is the size of the length field and the high nibble that of the offset field:
    // 0x21 gives 1 + 1 + 2 = 4 bytes.
    return 1 + (Entry[0] & 0x0F) + (Entry[0] >> 4);
}

uint32_t RunLength(TBytes Entry) {
    if (Entry.empty() || RunEntrySize(Entry) > static_cast<int>(Entry.size())) return 0;
    const int l = Entry[0] & 0x0F;
    uint32_t v = 0;
    for (int i = 0; i < l && i < 4; ++i) v |= static_cast<uint32_t>(Entry[1 + i]) << (8 * i);
    return v;
}

int64_t RunOffset(TBytes Entry) {
    if (Entry.empty() || RunEntrySize(Entry) > static_cast<int>(Entry.size())) return 0;
    const int l = Entry[0] & 0x0F;
    const int o = Entry[0] >> 4;
    if (o == 0 || o > 8) return 0;
    uint64_t v = 0;
    for (int i = 0; i < o; ++i) v |= static_cast<uint64_t>(Entry[1 + l + i]) << (8 * i);
    // The offset is signed, so a set top bit in its last byte, Entry[l + o], is extended upwards.
    // The entry 11 08 F0 yields 0xF0, which becomes -16. With 8 bytes there is nothing to extend,
    // and a shift by 64 would be undefined.
    if (o < 8 && (Entry[l + o] & 0x80)) v |= ~uint64_t(0) << (8 * o);
    return static_cast<int64_t>(v);
}

bool NextRun(const TNtfsAttr& A, TRunCursor& Cursor) {
    if (!A || !A.NonResident()) return false;
    const TBytes attr = A.Bytes();
    // Offset 0 marks a cursor that has not started; a run list cannot begin there, since the
    // attribute header does.
    if (Cursor.Offset == 0) {
        Cursor.Offset = A.RunListOffset();
        Cursor.Base = 0;
        if (Cursor.Offset == 0) return false;
    }
    const TBytes head = SubSpan(attr, Cursor.Offset, 1);
    if (head.empty() || head[0] == 0) return false;
    const int l = head[0] & 0x0F, o = head[0] >> 4;
    if (l > 8 || o > 8) return false;
    const TBytes entry = SubSpan(attr, Cursor.Offset, RunEntrySize(head));
    if (entry.empty()) return false;
    // A sparse run has no offset field and leaves Base alone, so the next delta counts from the
    // last run with real clusters: 100, sparse, then -16 gives 84.
    if (o == 0) {
        Cursor.Lcn = SparseLcn;
    } else {
        const int64_t delta = RunOffset(entry);
        int64_t next = 0;
        // A sum that overflows or falls below zero ends the walk, with the cursor still on the bad
        // entry.
        if (__builtin_add_overflow(Cursor.Base, delta, &next) || next < 0) return false;
        Cursor.Base = next;
        Cursor.Lcn = next;
    }
    Cursor.Length = RunLength(entry);
    Cursor.Offset += static_cast<uint32_t>(entry.size());
    return true;
}

// Adds up run lengths from FirstVcn until the run holding Vcn is reached; LastVcn is inclusive.
// With 10 clusters at 100 and then 5 at 300, Vcn 12 gives Lcn 302, Remaining 3 and RunStartLcn
// 300.
bool FindRun(const TNtfsAttr& A, uint64_t Vcn, TRunHit& Hit) {
    if (!A || !A.NonResident() || Vcn < A.FirstVcn() || Vcn > A.LastVcn()) return false;
    TRunCursor c;
    uint64_t runVcn = A.FirstVcn();
    while (NextRun(A, c)) {
        if (Vcn < runVcn + c.Length) {
            const uint64_t into = Vcn - runVcn;
            Hit.Lcn = c.Lcn == SparseLcn ? SparseLcn : c.Lcn + static_cast<int64_t>(into);
            Hit.Remaining = c.Length - into;
            Hit.RunStartLcn = c.Lcn;
            return true;
        }
        runVcn += c.Length;
    }
    return false;
}

int64_t GetFirstLCN(const TNtfsAttr& A) {
    if (!A) return SparseLcn;
    uint64_t vcn = 0;
    TRunHit hit;
    while (FindRun(A, vcn, hit)) {
        if (hit.Lcn != SparseLcn) return hit.Lcn;
        // Skips the rest of a sparse run in one step. Remaining is at least 1 after a hit, so the
        // loop moves forward.
        vcn += hit.Remaining;
    }
    return SparseLcn;
}

// ---- Values

bool ParseStandardInformation(TBytes Value, TStandardInformation& Out) {
    if (Value.size() < 36) return false;
    Out.CreationTime = LoadU64(Value, 0);
    Out.ModificationTime = LoadU64(Value, 8);
    Out.ChangeTime = LoadU64(Value, 16);
    Out.AccessTime = LoadU64(Value, 24);
    Out.FileAttributes = LoadU32(Value, 32);
    return true;
}

bool ParseFileName(TBytes Value, TFileNameValue& Out) {
    if (Value.size() < FileNameValueHeader) return false;
    const uint8_t units = Value[64];
    // Byte 64 counts UTF-16 units, not bytes: a name of 3 units needs 6 bytes after the header.
    if (Value.size() - FileNameValueHeader < units * 2u) return false;
    // Only the low 48 bits of the reference are the record number; the sequence number in bytes 6
    // and 7 is left out.
    Out.ParentRef = MftRef48(LoadU32(Value, 0), LoadU16(Value, 4));
    Out.CreationTime = LoadU64(Value, 8);
    Out.ModificationTime = LoadU64(Value, 16);
    Out.ChangeTime = LoadU64(Value, 24);
    Out.AccessTime = LoadU64(Value, 32);
    Out.AllocatedSize = LoadU64(Value, 40);
    Out.RealSize = LoadU64(Value, 48);
    Out.Flags = LoadU32(Value, 56);
    Out.Namespace = Value[65];
    Out.Name = LoadName(Value, FileNameValueHeader, units);
    return true;
}

bool ParseAttrListEntry(TBytes List, uint64_t Offset, TAttrListEntry& Out) {
    const TBytes head = SubSpan(List, Offset, AttrListEntryMin);
    if (head.empty()) return false;
    Out.Type = LoadU32(head, 0);
    Out.Length = LoadU16(head, 4);
    if (Out.Length == 0 || Out.Type == AttrEnd) return false;
    Out.FirstVcn = LoadU64(head, 8);
    Out.RecordNumber = MftRef48(LoadU32(head, 16), LoadU16(head, 20));
    const uint8_t units = head[6];
    // A name that does not lie inside the list reads as a name no wanted one equals.
    Out.Name = LoadName(List, Offset + head[7], units);
    if (Out.Name.size() != units) Out.Name.assign(1, u'\xFFFF');
    return true;
}

namespace {

// The name of the list entry whose 32 bytes are Head equals Name (compared in
// place: a long list is walked without making a name per entry).
bool AttrListNameIs(TBytes List, uint64_t Offset, TBytes Head, std::u16string_view Name) {
    const uint8_t units = Head[6];
    if (units != Name.size()) return false;
    const TBytes n = SubSpan(List, Offset + Head[7], uint64_t{units} * 2);
    if (n.size() != uint64_t{units} * 2) return false;
    for (size_t i = 0; i < units; ++i)
        if (FoldAscii(static_cast<char16_t>(n[2 * i] | (n[2 * i + 1] << 8))) != FoldAscii(Name[i])) return false;
    return true;
}

}  // namespace

bool SelectAttrListEntry(TBytes List, uint32_t Type, std::u16string_view Name, int Index, uint64_t Vcn,
                         TAttrListEntry& Out) {
    int matches = 0;
    uint64_t off = 0, chosen = 0;
    bool have = false;
    for (;;) {
        const TBytes head = SubSpan(List, off, AttrListEntryMin);
        if (head.empty()) break;
        const uint32_t type = LoadU32(head, 0);
        const uint16_t length = LoadU16(head, 4);
        if (length == 0 || type == AttrEnd) break;
        // An empty wanted name matches unnamed entries only.
        if (type == Type && AttrListNameIs(List, off, head, Name) && matches++ >= Index) {
            // The first Index matches are skipped; after that each match starting at or before Vcn
            // replaces the earlier choice. For pieces starting at 0, 100 and 200, Vcn 150 selects
            // the one at 100. Stopping at the first later start relies on the entries being in
            // ascending VCN order.
            if (LoadU64(head, 8) > Vcn) break;
            chosen = off;
            have = true;
        }
        off += length;
    }
    return have && ParseAttrListEntry(List, chosen, Out);
}

bool ParseVolumeInformation(TBytes Value, TVolumeInformation& Out) {
    if (Value.size() < 12) return false;
    Out.MajorVersion = Value[8];
    Out.MinorVersion = Value[9];
    Out.Flags = LoadU16(Value, 10);
    return true;
}

// ---- Index entries and blocks

bool ParseIndexEntry(TBytes Buffer, uint64_t Offset, TIndexEntry& Out) {
    const TBytes head = SubSpan(Buffer, Offset, IndexEntryHeaderBytes);
    if (head.empty()) return false;
    Out.FileRef = LoadU64(head, 0);
    Out.Length = LoadU16(head, 8);
    Out.Flags = LoadU16(head, 12);
    // The closing entry of a node carries no key: its header (and the sub-node
    // VCN) is all it needs, and it may sit in the last bytes of a block.
    const bool last = (Out.Flags & IndexEntryLast) != 0;
    const bool sub = (Out.Flags & IndexEntrySubNode) != 0;
    const uint64_t needed = last ? IndexEntryHeaderBytes + (sub ? 8 : 0) : MinIndexEntryBytes;
    if (SubSpan(Buffer, Offset, needed).empty()) return false;
    // A length below the header would stop the caller's walk from advancing, or leave no room for
    // the sub-node VCN.
    if (Out.Length < IndexEntryHeaderBytes + (sub ? 8u : 0u)) return false;
    const TBytes entry = SubSpan(Buffer, Offset, Out.Length);
    if (entry.empty()) return false;
    // The key is a view into Buffer that runs to the end of the entry, so it includes padding and,
    // if there is one, the trailing sub-node VCN.
    Out.Key = entry.subspan(16);
    Out.SubNodeVcn = (Out.Flags & IndexEntrySubNode) && Out.Length >= 24
                         ? LoadU64(entry, Out.Length - 8) & 0xFFFFFFFFFFFFull
                         : 0;
    return true;
}

// Changes Buffer: the fixups are applied in place once the signature matches, whatever the
// verdict. Valid requires a walk that reaches the closing entry or a zero FileRef with at least
// one entry counted. A walk broken by a malformed entry leaves Valid as it was, though EntryCount
// keeps the entries seen so far.
TIndexBlockTest IsIndexBlock(TMutableBytes Buffer, size_t Size) {
    TIndexBlockTest r;
    Size = std::min(Size, Buffer.size());
    if (!HasSignature(TBytes(Buffer.data(), Size), "INDX")) return r;
    ApplyFixups(Buffer, Size);
    const TBytes b(Buffer.data(), Size);
    // The stored offset is relative to the node header, not to the start of the block.
    uint64_t off = IndexNodeHeaderOffset + uint64_t(LoadU32(b, IndexNodeHeaderOffset));
    TIndexEntry e;
    while (ParseIndexEntry(b, off, e)) {
        const bool last = (e.Flags & IndexEntryLast) != 0;
        if (!last) ++r.EntryCount;
        if (e.FileRef == 0 || last) {
            r.Valid = r.EntryCount > 0;
            return r;
        }
        off += e.Length;
    }
    return r;
}

// ---- Bits

bool TestBit(TBytes Map, uint64_t Bit) {
    if (Bit / 8 >= Map.size()) return false;
    return (Map[Bit / 8] >> (Bit % 8)) & 1;
}

void SetBit(TMutableBytes Map, uint64_t Bit) {
    // A bit beyond the map is ignored without notice, matching TestBit, which reports such a bit
    // as clear.
    if (Bit / 8 < Map.size()) Map[Bit / 8] |= static_cast<uint8_t>(1u << (Bit % 8));
}

uint64_t CountBits(TBytes Map, uint64_t N) { return CountBitsInRange(Map, 0, N); }

uint64_t CountBitsInRange(TBytes Map, uint64_t First, uint64_t End) {
    // Bits past the map count as clear. For First 5 and End 80, bits 5 to 7 are tested singly, 8
    // to 71 as one word and 72 to 79 as one byte. The i < End tests in the later loops matter when
    // First lies beyond End, where End - i would wrap to a huge value.
    End = std::min<uint64_t>(End, uint64_t{Map.size()} * 8);
    uint64_t n = 0, i = First;
    for (; i < End && i % 8 != 0; ++i) n += TestBit(Map, i);
    // Whole words, then whole bytes.
    for (; End - i >= 64 && i < End; i += 64) {
        uint64_t w;
        // Copied because the position need not be aligned for a 64-bit load; byte order does not
        // affect the number of set bits.
        std::memcpy(&w, Map.data() + i / 8, 8);
        n += static_cast<uint64_t>(std::popcount(w));
    }
    for (; End - i >= 8 && i < End; i += 8) n += static_cast<uint64_t>(std::popcount(Map[i / 8]));
    for (; i < End; ++i) n += TestBit(Map, i);
    return n;
}

std::string NameToUtf8(std::u16string_view Name) { return Utf16ToUtf8(Name); }

}  // namespace rec
