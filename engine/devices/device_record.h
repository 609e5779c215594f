// Little-endian field writer and reader for the device records of session files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rec {

class TStream;

class TRecordWriter {
public:
    void U8(uint8_t V) { FData.push_back(V); }
    void U16(uint16_t V) { Le(V, 2); }
    void U32(uint32_t V) { Le(V, 4); }
    void U64(uint64_t V) { Le(V, 8); }
    void Bytes(std::span<const uint8_t> B) { FData.insert(FData.end(), B.begin(), B.end()); }
    // Writes what was collected to Stream (raises EWriteError on a short write).
    void WriteTo(TStream& Stream);

private:
    void Le(uint64_t V, int N) {
        for (int i = 0; i < N; ++i) FData.push_back(static_cast<uint8_t>(V >> (8 * i)));
    }
    std::vector<uint8_t> FData;
};

// Reads fields straight from a stream; a short read raises EReadError.
class TRecordReader {
public:
    explicit TRecordReader(TStream& Stream) : FStream(Stream) {}
    uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
    uint64_t U64() { return Le(8); }
    void Bytes(std::span<uint8_t> B);
    // Bytes left in the stream.
    uint64_t Remaining();

private:
    uint64_t Le(int N);
    TStream& FStream;
};

}  // namespace rec
