// What saving NTFS files needs until the common save path exists: the save
// context (progress dialog, error switch, copy buffer) and the raw
// encrypted-file export layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

class TStatusDialog;

struct TNtfsSaveContext {
    TStatusDialog* StatusDialog = nullptr;
    bool IgnoreErrors = false;
    uint32_t BufferSize = 2 * 1024 * 1024;
    std::vector<uint8_t> Buffer;
};
extern TNtfsSaveContext NtfsSaveContext;

// Pieces of the raw encrypted-file export (".$efs" file), all little-endian.
inline constexpr uint32_t EfsChunkSize = 65536;
inline constexpr size_t EfsDataBlockHeaderSize = 470;
std::vector<uint8_t> EfsFileHeader();
std::vector<uint8_t> EfsMetadataStreamHeader();
std::vector<uint8_t> EfsMetadataBlockHeader(uint32_t MetadataSize);
std::vector<uint8_t> EfsDataStreamHeader();
std::vector<uint8_t> EfsDataBlockHeader(uint32_t ChunkNumber, uint32_t ChunkLength, uint32_t BytesWithinSize);

// Imports a raw export as an encrypted file. There are no raw import functions
// here, so nothing is imported: 0, and the export stays as the saved form.
uint64_t EfsWriteRaw(const std::string& Source, const std::string& Target);

}  // namespace rec
