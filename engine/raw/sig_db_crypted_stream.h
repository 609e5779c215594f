// The file stream of the file-signature database: while Scrambled is on, every
// byte read is unscrambled in place and every byte written is stored scrambled
// (see sig_db_scramble_key.h); with it off bytes pass through. Opening, seeking
// and sizes are those of TFileStream.
#pragma once

#include <cstdint>

#include "foundation/stream.h"

namespace rec {

class TSigDbCryptedStream : public TFileStream {
public:
    using TFileStream::TFileStream;

    int64_t Read(void* Buffer, int64_t Count) override;
    // Writes a scrambled copy; the caller's buffer is left as it is.
    int64_t Write(const void* Buffer, int64_t Count) override;

    bool Scrambled = false;
};

// The plain byte of a stored one, and its inverse.
uint8_t SigDbPlainByte(uint8_t Stored);
uint8_t SigDbStoredByte(uint8_t Plain);

}  // namespace rec
