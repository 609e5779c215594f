/*
 * Turns database bytes into their stored form and back, one at a time and regardless of position,
 * so reads and writes may start anywhere.
 */
#include "engine/raw/sig_db_crypted_stream.h"

#include <vector>

#include "engine/raw/sig_db_scramble_key.h"

namespace rec {

uint8_t SigDbPlainByte(uint8_t Stored) {
    // Stored 0x00 gives 0xFF, 0x58, 0xB1 and finally 0x8D.
    const auto step = static_cast<uint8_t>(static_cast<uint8_t>(~Stored) ^ SigDbMaskK1);
    return static_cast<uint8_t>(static_cast<uint8_t>(step + SigDbOffsetK2) ^ SigDbMaskK3);
}

uint8_t SigDbStoredByte(uint8_t Plain) {
    const auto step = static_cast<uint8_t>(static_cast<uint8_t>(Plain ^ SigDbMaskK3) - SigDbOffsetK2);
    return static_cast<uint8_t>(~(step ^ SigDbMaskK1));
}

int64_t TSigDbCryptedStream::Read(void* Buffer, int64_t Count) {
    const int64_t n = TFileStream::Read(Buffer, Count);
    if (Scrambled) {
        auto* p = static_cast<uint8_t*>(Buffer);
        // Only the n bytes received are changed; a short read leaves the rest.
        for (int64_t i = 0; i < n; ++i) p[i] = SigDbPlainByte(p[i]);
    }
    return n;
}

int64_t TSigDbCryptedStream::Write(const void* Buffer, int64_t Count) {
    // An empty or negative count must not reach the vector below.
    if (!Scrambled || Count <= 0) return TFileStream::Write(Buffer, Count);
    const auto* p = static_cast<const uint8_t*>(Buffer);
    std::vector<uint8_t> stored(p, p + Count);
    for (uint8_t& b : stored) b = SigDbStoredByte(b);
    return TFileStream::Write(stored.data(), Count);
}

}  // namespace rec
