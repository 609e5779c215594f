/*
 * Sends a collected record to the stream in one write and reads fields back one by one.
 */
#include "engine/devices/device_record.h"

#include "foundation/stream.h"

namespace rec {

void TRecordWriter::WriteTo(TStream& Stream) {
    Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    FData.clear();
}

void TRecordReader::Bytes(std::span<uint8_t> B) {
    FStream.ReadBuffer(B.data(), static_cast<int64_t>(B.size()));
}

uint64_t TRecordReader::Remaining() { return static_cast<uint64_t>(FStream.Remaining()); }

uint64_t TRecordReader::Le(int N) {
    uint8_t b[8] = {};
    FStream.ReadBuffer(b, N);
    uint64_t v = 0;
    // Starts at the last byte, so the bytes 34 12 give 0x1234.
    for (int i = N - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

}  // namespace rec
