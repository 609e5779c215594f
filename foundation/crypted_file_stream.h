// A file stream that scrambles every byte it writes and unscrambles every byte
// it reads, independently of the byte's position (see scramble_key.h). Opening,
// seeking and sizes are those of TFileStream.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/stream.h"

namespace rec {

class TCryptedFileStream : public TFileStream {
public:
    using TFileStream::TFileStream;

    int64_t Read(void* Buffer, int64_t Count) override;
    // Writes a scrambled copy; the caller's buffer is left as it is.
    int64_t Write(const void* Buffer, int64_t Count) override;
};

uint8_t ScrambleByte(uint8_t B);
uint8_t UnscrambleByte(uint8_t Stored);

}  // namespace rec
