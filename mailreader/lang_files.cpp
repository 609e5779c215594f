/*
 * Finds a language file by its code, decodes it to UTF-8 and answers lookups from the parsed ini
 * text. Load checks the code, reads the bytes within a size limit and passes the decoded text to
 * LoadText, which replaces the strings that Translate searches.
 */
#include "mailreader/lang_files.h"

#include "foundation/mem_ini_file.h"
#include "mailreader/charset_conversion.h"

namespace rec::mail {

namespace {

// An ini file filled from text in memory.
class TTextIniFile : public TMemIniFile {
public:
    explicit TTextIniFile(std::string_view text) : TMemIniFile("", NoLoad{}) { LoadText(text); }
};

}  // namespace

bool IsLanguageCode(std::string_view code) {
    if (code.empty() || code.size() > kMaxLanguageCode) return false;
    for (char c : code) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string LanguageFilePath(const std::string& programFolder, const std::string& code) {
    return programFolder + "/lang/" + code + ".lng";
}

std::string DecodeLanguageFile(std::string_view bytes, std::string_view code) {
    if (std::string utf16; Utf16TextToUtf8(bytes, utf16)) return ValidUtf8(utf16);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return ValidUtf8(bytes.substr(3));
    // Tested before the code pages, since UTF-8 bytes could also decode there, into wrong
    // characters. A lone FC, as in Windows-1252 "Zurück", fails this test and goes on.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    const bool japanese = code.substr(0, 2) == "ja" || code.substr(0, 2) == "JA";
    if (auto text = ConvertCharset(bytes, japanese ? "CP932" : "CP1252", "UTF-8")) return *text;
    return ValidUtf8(bytes);
}

// Defined here because the header only declares TMemIniFile, and unique_ptr needs the complete
// type to delete it.
TLanguage::TLanguage() = default;
TLanguage::~TLanguage() = default;

bool TLanguage::Load(const std::string& programFolder, const std::string& code) {
    // Dropped first, so a failed load leaves no strings of an earlier language.
    Strings.reset();
    if (!IsLanguageCode(code)) return false;
    std::string bytes;
    try {
        if (ReadIniFileBytes(LanguageFilePath(programFolder, code), bytes, kMaxLanguageFile) != TIniFileRead::Read)
            return false;
    } catch (const EFOpenError&) {
        return false;
    }
    LoadText(DecodeLanguageFile(bytes, code));
    return true;
}

void TLanguage::LoadText(std::string_view text) { Strings = std::make_unique<TTextIniFile>(text); }

std::string TLanguage::Translate(const std::string& section, const std::string& key) const {
    if (Strings && Strings->ValueExists(section, key)) return Strings->ReadString(section, key, "");
    return "<missing string: " + key + " in " + section + ">";
}

}  // namespace rec::mail
