/*
 * Expands a sequence of chunks, each led by a two-byte header giving its data size and whether it
 * is compressed. Lznt1Decompress checks each chunk against both buffers, copies stored chunks
 * itself and hands the others to DecodeChunk. DecodeChunk sees only its own chunk's output window,
 * which is what confines back references to that chunk.
 */
#include "platform/codecs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace rec::os {

namespace {

// Decodes one compressed chunk's data into Out (at most 4096 bytes); false on a
// bad reference or a token cut off by the end of the chunk.
bool DecodeChunk(std::span<const uint8_t> In, std::span<uint8_t> Out, size_t& Produced) {
    size_t in = 0, out = 0;
    while (in < In.size()) {
        const uint8_t flags = In[in++];
        for (int bit = 0; bit < 8 && in < In.size(); ++bit) {
            if (!(flags & (1u << bit))) {
                if (out >= Out.size()) return false;
                Out[out++] = In[in++];
                continue;
            }
            if (In.size() - in < 2) return false;
            const uint16_t token = static_cast<uint16_t>(In[in] | (In[in + 1] << 8));
            in += 2;
            int shift = 12;
            uint16_t lengthMask = 0x0FFF;
            // The further the chunk has been decoded, the more token bits go to the distance and
            // the fewer to the length. At out = 16 the loop does not run and the distance has 4
            // bits; at out = 17, i = 16 gives one step and 5 bits.
            for (size_t i = out == 0 ? 0 : out - 1; i >= 0x10; i >>= 1) {
                --shift;
                lengthMask >>= 1;
            }
            const size_t back = (token >> shift) + 1u;
            const size_t length = (token & lengthMask) + 3u;
            // Comparing with the space left, rather than adding length to out, also covers a
            // destination shorter than a full chunk.
            if (back > out || length > Out.size() - out) return false;
            // Byte by byte: the copy may overlap what it writes.
            for (size_t k = 0; k < length; ++k, ++out) Out[out] = Out[out - back];
        }
    }
    Produced = out;
    return true;
}

}  // namespace

bool Lznt1Decompress(std::span<const uint8_t> Source, std::span<uint8_t> Destination, size_t& FinalSize) {
    std::fill(Destination.begin(), Destination.end(), uint8_t{0});
    FinalSize = 0;
    size_t in = 0, chunkStart = 0;
    while (Source.size() - in >= 2) {
        const uint16_t header = static_cast<uint16_t>(Source[in] | (Source[in + 1] << 8));
        if (header == 0) break;
        const size_t dataBytes = (header & 0x0FFFu) + 1u;
        if (Source.size() - in - 2 < dataBytes) return false;
        if (chunkStart >= Destination.size()) return false;
        const std::span<const uint8_t> data = Source.subspan(in + 2, dataBytes);
        const std::span<uint8_t> out =
            Destination.subspan(chunkStart, std::min(Lznt1ChunkSize, Destination.size() - chunkStart));
        size_t produced = 0;
        if (header & 0x8000u) {
            if (!DecodeChunk(data, out, produced)) return false;
        } else {
            if (dataBytes > out.size()) return false;
            std::memcpy(out.data(), data.data(), dataBytes);
            produced = dataBytes;
        }
        FinalSize = chunkStart + produced;
        // Advances by a full chunk even when fewer bytes were produced; the gap keeps the zeros
        // from the initial fill.
        chunkStart += Lznt1ChunkSize;
        in += 2 + dataBytes;
    }
    return true;
}

}  // namespace rec::os
