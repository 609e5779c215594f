// The in-memory ini file of the scrambled edition file: loaded from and written
// back through TCryptedFileStream.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/mem_ini_file.h"

namespace rec {

class TEncryptedIniFile : public TMemIniFile {
public:
    // Raises EFOpenError when FileName is missing, cannot be opened or is no
    // regular file (a FIFO or a device is never opened blocking or read); reads
    // at most kMaxIniFileBytes; a file of zero bytes gives an empty ini file.
    explicit TEncryptedIniFile(const std::string& FileName);

    // Decimal, or hexadecimal after "0x"/"0X" (text longer than 2 characters);
    // Default when the key is missing or the text is no 64-bit number.
    int64_t ReadInt64(const std::string& Section, const std::string& Ident, int64_t Default) const;
    // Writes every section scrambled, creating or truncating FileName.
    void UpdateFile() override;
};

}  // namespace rec
