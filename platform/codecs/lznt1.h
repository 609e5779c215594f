// LZNT1 decompression: the chunked LZ77 coding of compressed NTFS data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rec::os {

// Decodes Source into Destination, which is cleared first. Each chunk (4096
// bytes decoded) starts at the next multiple of 4096 in Destination; a copy may
// reach back only inside its own chunk and may not run past the chunk or the
// destination. FinalSize is the end of the last decoded chunk's data. False on a
// damaged chunk header, a reference outside its chunk or a chunk that runs past
// the source or the destination.
bool Lznt1Decompress(std::span<const uint8_t> Source, std::span<uint8_t> Destination, size_t& FinalSize);

inline constexpr size_t Lznt1ChunkSize = 4096;

}  // namespace rec::os
