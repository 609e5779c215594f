// The raw encrypted-file export layout of NTFS saves (the save itself runs
// through the common SaveContext and TSaveTarget).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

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
