// The file-signature database: which file type begins in a buffer (as a rule
// one sector) and, where the type stores its own length, how long the file is.
// The signatures are read from a database file beside the program; BuildIndex
// sorts them and builds a byte index so that FindSignature, which runs once per
// sector of a scan, tests only the signatures that can match.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_tables64.h"

namespace rec {

// Bytes that must appear at Offset bytes from the start of the file; without
// data the pattern is absent.
struct TFileSigPattern {
    std::vector<uint8_t> Data;  // at most 255 bytes in a database file
    int32_t Offset = 0;

    uint8_t Length() const { return static_cast<uint8_t>(Data.size()); }
    bool Present() const { return !Data.empty(); }
};

class TFileSig {
public:
    std::string Extension;  // "JPG", "ZIP", "MOF" ...: names a found file and its type folder
    std::string Info1, Info2, Info3, Info4;  // stored, not used by the program
    TFileSigPattern Pattern1, Pattern2, Pattern3;
    int32_t DefaultSize = 0;      // size of a find whose size field gives none; <= 0: none
    int32_t SizeFieldWidth = 0;   // 1, 2 or 4; <= 0: no length field
    int32_t SizeFieldOffset = 0;
    int32_t SizeMultiplier = 0;
    int32_t SizeAddend = 0;

    std::array<const TFileSigPattern*, 3> Patterns() const { return {&Pattern1, &Pattern2, &Pattern3}; }

    // The byte (0..255) the first pattern covering Pos requires there; -1 when none covers it.
    int GetByteAt(int64_t Pos) const;
    // Largest Offset + Length - 1 over the present patterns, at least 0.
    int64_t LastPatternPos() const;
    // Smallest Offset over the present patterns; 2147483647 when there is none.
    int64_t FirstPatternPos() const;

    // Byte by byte from position 0 (a missing byte lowest), then the shorter
    // pattern span first: -1, 0 or 1.
    static int CompareFileSigs(const TFileSig& A, const TFileSig& B);
};

inline constexpr int FileSigIndexSlots = 512;
// The largest pattern or size-field offset a loaded record may give.
inline constexpr int32_t FileSigMaxOffset = 1 << 20;

// One first offset of the index: the run FirstIndex..LastIndex of the sorted
// list whose FirstPatternPos is Offset. Table maps a byte value to the list
// position of the run's first signature with that byte at Offset.
struct TFileSigIndexSlot {
    int32_t FirstIndex = 0;
    int32_t Offset = 0;
    int32_t LastIndex = -1;
    std::unique_ptr<THashTable64> Table;  // none: the index ends before this slot
    std::vector<std::unique_ptr<int32_t>> Positions;  // the values Table points to
};

class TFileSigDataBase {
public:
    TFileSigDataBase() = default;
    TFileSigDataBase(const TFileSigDataBase&) = delete;
    TFileSigDataBase& operator=(const TFileSigDataBase&) = delete;

    static constexpr size_t HeaderSize = 49;

    std::array<uint8_t, HeaderSize> Header{};  // the file's first bytes, as read
    std::string FileName;
    std::vector<TFileSig> Signatures;          // sorted after BuildIndex
    std::array<TFileSigIndexSlot, FileSigIndexSlots> Index;

    // Empties the list (and the index, whose positions would point past it).
    void Clear();
    // Clear, then LoadFromFile(FileName).
    void Reload();
    // Appends the signatures of the database file. A missing or unreadable file
    // and a wrong magic are shown in a message box; a file that ends inside a
    // record gives that record's fields read so far. No field reads past its
    // record. A record without a first pattern, or with a pattern or size-field
    // offset outside 0..FileSigMaxOffset, is left out with a log line.
    void LoadFromFile(const std::string& Name);
    // Writes the list as a database file that LoadFromFile reads back field for
    // field. Raises EStreamError when the file cannot be written and
    // std::invalid_argument for a pattern longer than 255 bytes.
    void SaveToFile(const std::string& Name) const;

    // Sorts the list with CompareFileSigs and builds Index. Signatures beyond
    // the slots' reach (more first offsets than slots) are left out of the index:
    // those of the largest first offsets, with a log line.
    void BuildIndex();

    // The first signature whose patterns all lie in the buffer's BufSize bytes
    // and match; Size gets the file size its size field gives, 0 when none.
    const TFileSig* FindSignature(const uint8_t* Buffer, uint32_t BufSize, int32_t& Size);

    // The type of the compound file in Buffer named after the first of the
    // root storage's streams whose name is a known one ("WordDocument" gives
    // "DOC", "Workbook" "XLS", ...). False when the bytes are no compound file
    // or hold no such stream.
    bool DetectOleFileType(const uint8_t* Buffer, size_t Size, std::string& Ext) const;

private:
    void ClearIndex();
};

}  // namespace rec
