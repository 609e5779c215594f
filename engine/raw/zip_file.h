// The central directory of a ZIP archive found by its signature, read by
// scanning the archive in chunks for directory headers and the end record (the
// stored directory offset is not trusted, so damaged or cut finds still give
// their entries), and the Office 2007 test built on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stream.h"

namespace rec {

inline constexpr uint32_t ZipLocalHeaderSig = 0x04034B50;
inline constexpr uint32_t ZipCentralHeaderSig = 0x02014B50;
inline constexpr uint32_t ZipEndRecordSig = 0x06054B50;
inline constexpr uint32_t ZipCentralHeaderSize = 46;
inline constexpr uint32_t ZipEndRecordSize = 22;
inline constexpr uint32_t ZipChunkSize = 262144;

struct TZipFileItem {
    std::array<uint8_t, ZipCentralHeaderSize> Header{};
    std::string FileName;
    std::string ExtraField;
    std::string FileComment;
};

class TZipFile {
public:
    // Lends a work buffer, used when a chunk fits into it.
    void SetBuffer(uint8_t* ABuffer, uint32_t ASize) {
        Buffer = ABuffer;
        BufferSize = ASize;
    }
    // True when the end record was found. Every chunk is examined only as far
    // as its bytes were read, each walk moves forward, and the comment is read
    // only as far as the stream holds it; the final bytes of the stream are
    // examined too.
    bool ReadCentralDirectory(TStream& Stream);

    uint8_t* Buffer = nullptr;
    uint32_t BufferSize = 0;
    std::vector<TZipFileItem> Items;
    std::array<uint8_t, ZipEndRecordSize> EndRecord{};
    std::string Comment;
    uint32_t ArchiveSize = 0;
    uint32_t MaxSize = 16777216;
};

// True when the stream holds a Word, Excel or PowerPoint 2007 document
// (DocType "DOCX", "XLSX" or "PPTX"). ArchiveSize is the archive's length
// whenever its end record was found, else 0. WorkBuffer may be null.
// DirectoryInPlace, when given, tells whether the end record's directory
// offset and size put the central directory right before the end record, as
// in an archive that starts where the stream starts.
bool IsOfficeXml(std::vector<uint8_t>* WorkBuffer, TStream& Stream, std::string& DocType, uint32_t& ArchiveSize,
                 bool* DirectoryInPlace = nullptr);

}  // namespace rec
