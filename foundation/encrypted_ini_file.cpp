#include "foundation/encrypted_ini_file.h"

#include "foundation/crypted_file_stream.h"

namespace rec {

TEncryptedIniFile::TEncryptedIniFile(const std::string& FileName) : TMemIniFile(FileName, NoLoad{}) {
    TCryptedFileStream f(FileName, fmOpenRead);
    LoadText(ReadAll(f));
}

int64_t TEncryptedIniFile::ReadInt64(const std::string& Section, const std::string& Ident, int64_t Default) const {
    int64_t v;
    return IniTextToInt(ReadString(Section, Ident, ""), 64, v) ? v : Default;
}

void TEncryptedIniFile::UpdateFile() {
    TCryptedFileStream f(FFileName, fmCreate);
    const std::string text = GetText();
    f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    f.Flush();
}

}  // namespace rec
