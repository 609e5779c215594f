/*
 * Loads a scrambled ini file by unscrambling its bytes in memory before parsing, and writes the
 * whole text back through the scrambling stream.
 */
#include "foundation/encrypted_ini_file.h"

#include <cerrno>
#include <cstring>

#include "foundation/crypted_file_stream.h"

namespace rec {

TEncryptedIniFile::TEncryptedIniFile(const std::string& FileName) : TMemIniFile(FileName, NoLoad{}) {
    // Read as the other ini files are: a regular file only, without blocking, bounded.
    std::string bytes;
    const TIniFileRead read = ReadIniFileBytes(FileName, bytes);
    if (read != TIniFileRead::Read) {
        // The read result carries no errno, so one is chosen for the message: ENOENT for a missing
        // file, EINVAL for every other refusal.
        const int error = read == TIniFileRead::Missing ? ENOENT : EINVAL;
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(error));
    }
    for (char& c : bytes) c = static_cast<char>(UnscrambleByte(static_cast<uint8_t>(c)));
    LoadText(bytes);
}

int64_t TEncryptedIniFile::ReadInt64(const std::string& Section, const std::string& Ident, int64_t Default) const {
    int64_t v;
    // v is used only after a successful parse; a missing key arrives as "" and ends in Default.
    return IniTextToInt(ReadString(Section, Ident, ""), 64, v) ? v : Default;
}

void TEncryptedIniFile::UpdateFile() {
    TCryptedFileStream f(FFileName, fmCreate);
    const std::string text = GetText();
    f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    f.Flush();
}

}  // namespace rec
