/*
 * Runs the decompressor over a table of hand-built chunk sequences, both valid and damaged. Chunk
 * adds the header to compressed data and Cat joins chunks into one source. The loop then checks
 * the result and, for accepted sources, the final size, the decoded bytes and the cleared
 * remainder.
 */
#include "platform/codecs/lznt1.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rec::os {
namespace {

using Bytes = std::vector<uint8_t>;

// A compressed chunk: header with the compressed flag, then Data.
Bytes Chunk(const Bytes& Data) {
    // The low 12 bits hold the size less one, so Data must have 1 to 4096 bytes. Three bytes give
    // 0xB002, stored as 02 B0.
    const uint16_t h = static_cast<uint16_t>(0xB000 | (Data.size() - 1));
    Bytes c{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
    c.insert(c.end(), Data.begin(), Data.end());
    return c;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> Parts) {
    Bytes r;
    for (const auto& p : Parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(Lznt1, DecodeTable) {
    Bytes stored(4096);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 31 + 7);
    // The header 0x3FFF lacks the compressed flag 0x8000, and its low bits 0xFFF mean 4096 data
    // bytes.
    const Bytes storedChunk = Cat({{0xFF, 0x3F}, stored});

    struct Case {
        const char* Name;
        Bytes Source;
        size_t DestSize;
        bool Ok;
        Bytes Expect;   // the start of the destination
        size_t Final;
    } cases[] = {
        {"stored chunk", storedChunk, 8192, true, stored, 4096},
        {"literals only", Chunk(Cat({{0x00}, Text("abcdefgh"), {0x00}, Text("ij")})), 4096, true, Text("abcdefghij"), 10},
        {"overlapping copy", Chunk({0x02, 'a', 0x06, 0x00}), 4096, true, Text("aaaaaaaaaa"), 10},
        // 16 literals; at 16 the offset has 4 bits (token F000: back 16, 3 bytes);
        // at 19 it has 5 bits (token 9001: back 19, 4 bytes).
        {"displacement width changes",
         Chunk(Cat({{0x00}, Text("01234567"), {0x00}, Text("89ABCDEF"), {0x03, 0x00, 0xF0, 0x01, 0x90}})), 4096, true,
         Text("0123456789ABCDEF0120123"), 23},
        {"second chunk starts at 4096", Cat({Chunk({0x00, 'x'}), Chunk({0x00, 'y', 'z'})}), 8192, true, Text("x"), 4098},
        {"end marker stops", Cat({Chunk({0x00, 'q'}), {0, 0}, Chunk({0x00, 'r'})}), 8192, true, Text("q"), 1},
        {"reference at the chunk start", Chunk({0x01, 0x00, 0x00}), 4096, false, {}, 0},
        {"reference behind the chunk start", Chunk({0x02, 'a', 0x00, 0x10}), 4096, false, {}, 0},
        {"reference into the previous chunk", Cat({Chunk({0x00, 'a', 'b'}), Chunk({0x02, 'c', 0x00, 0x10})}), 8192, false, {}, 0},
        {"copy past the destination", Chunk({0x02, 'a', 0x10, 0x00}), 8, false, {}, 0},
        {"chunk longer than the source", Bytes{0x10, 0xB0, 0x00, 'a'}, 4096, false, {}, 0},
        {"token cut by the chunk end", Chunk({0x02, 'a', 0x06}), 4096, false, {}, 0},
        {"stored chunk past the destination", storedChunk, 100, false, {}, 0},
        {"more chunks than the destination holds", Cat({Chunk({0x00, 'a'}), Chunk({0x00, 'b'})}), 4096, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Filled with a nonzero value so that the zero checks below prove the destination was
        // cleared.
        Bytes dest(c.DestSize, 0xEE);
        // No accepted case expects 99, so a size left unwritten would show.
        size_t final = 99;
        ASSERT_EQ(Lznt1Decompress(c.Source, dest, final), c.Ok);
        // A refused source may have decoded earlier chunks already, as in the case that refers
        // into the previous chunk, so its output is not compared.
        if (!c.Ok) continue;
        EXPECT_EQ(final, c.Final);
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + c.Expect.size()), c.Expect);
        // Everything not decoded is cleared.
        for (size_t i = c.Expect.size(); i < dest.size(); ++i) {
            // Here Expect covers only the first chunk. Bytes 1 to 4095 must be zero, then the
            // second chunk's two bytes follow at 4096, which makes the final size 4098.
            if (std::string(c.Name) == "second chunk starts at 4096" && i >= 4096) {
                EXPECT_EQ(dest[4096], 'y');
                EXPECT_EQ(dest[4097], 'z');
                break;
            }
            ASSERT_EQ(dest[i], 0) << i;
        }
    }
}

}  // namespace
}  // namespace rec::os
