/*
 * Applies a byte-wise transformation between the caller and TFileStream: Write transforms a copy
 * in pieces of at most 16384 bytes, Read reverses it in place over the bytes received.
 */
#include "foundation/crypted_file_stream.h"

#include <algorithm>

#include "foundation/scramble_key.h"

namespace rec {

uint8_t ScrambleByte(uint8_t B) {
    return static_cast<uint8_t>(static_cast<uint8_t>(B + ScrambleOffsetK2) ^ ScrambleMaskK1);
}

// Reverses the steps in opposite order; the cast wraps a negative difference modulo 256.
uint8_t UnscrambleByte(uint8_t Stored) {
    return static_cast<uint8_t>((Stored ^ ScrambleMaskK1) - ScrambleOffsetK2);
}

int64_t TCryptedFileStream::Read(void* Buffer, int64_t Count) {
    const int64_t n = TFileStream::Read(Buffer, Count);
    auto* p = static_cast<uint8_t*>(Buffer);
    for (int64_t i = 0; i < n; ++i) p[i] = UnscrambleByte(p[i]);
    return n;
}

int64_t TCryptedFileStream::Write(const void* Buffer, int64_t Count) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    uint8_t chunk[16384];
    int64_t done = 0;
    while (done < Count) {
        const int64_t n = std::min<int64_t>(Count - done, sizeof chunk);
        for (int64_t i = 0; i < n; ++i) chunk[i] = ScrambleByte(p[done + i]);
        const int64_t written = TFileStream::Write(chunk, n);
        done += written;
        // A short write stops here, and the caller gets the count so far.
        if (written < n) break;
    }
    return done;
}

}  // namespace rec
