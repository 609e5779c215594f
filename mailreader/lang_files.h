// The mail reader's language files: one ini file per language code in the
// "lang" folder beside the program ("en.lng", "ja.lng", ...), sections named
// after the windows, keys after the texts. Japanese files are stored in their
// code page and decoded to UTF-8 when they are read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace rec {
class TMemIniFile;
}

namespace rec::mail {

// Longest language code taken from the command line.
inline constexpr size_t kMaxLanguageCode = 16;
// Largest language file read.
inline constexpr size_t kMaxLanguageFile = size_t{1} << 20;

// A language code is 1 to kMaxLanguageCode letters, digits, "_" or "-" (so it
// names a file of the "lang" folder and nothing outside it).
bool IsLanguageCode(std::string_view code);

// The language file of code: folder "/lang/" code ".lng".
std::string LanguageFilePath(const std::string& programFolder, const std::string& code);

// The file's text in UTF-8: UTF-16 with its byte-order mark (either byte
// order) converted, a UTF-8 file (with or without its byte-order mark) as it
// stands; otherwise decoded from the code page of the language
// (Shift-JIS for "ja", Windows-1252 for the others).
std::string DecodeLanguageFile(std::string_view bytes, std::string_view code);

class TLanguage {
public:
    TLanguage();
    ~TLanguage();
    TLanguage(const TLanguage&) = delete;
    TLanguage& operator=(const TLanguage&) = delete;

    // Reads the language file of code from programFolder's "lang" folder (a
    // regular file only, opened without blocking, at most kMaxLanguageFile
    // bytes); a missing or unreadable file or an invalid code leaves no
    // strings (false).
    bool Load(const std::string& programFolder, const std::string& code);
    // Takes the strings from text (UTF-8 ini lines).
    void LoadText(std::string_view text);

    // The value of key in section, or "<missing string: KEY in SECTION>".
    std::string Translate(const std::string& section, const std::string& key) const;

private:
    std::unique_ptr<TMemIniFile> Strings;
};

}  // namespace rec::mail
