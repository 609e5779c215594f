// Ini files: TCustomIniFile (the value operations every ini file offers) and
// TMemIniFile, which keeps sections and "key=value" lines in memory, loads them
// from a file at creation and writes them back only on UpdateFile. Section and
// key names compare case-insensitively (ASCII letters). Text is UTF-8; a plain
// TMemIniFile reads and writes the file's bytes as they are, lines ended by CR LF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/stream.h"

namespace rec {

class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string FileName) : FFileName(std::move(FileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    // The value, or Default when the section or key is missing.
    virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                   const std::string& Default) const = 0;
    virtual void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) = 0;
    // Decimal, or hexadecimal after "0x"/"0X" (text longer than 2 characters);
    // Default when the text is no 32-bit number.
    virtual int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
    virtual void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
    // ReadInteger with 0 or 1 as default; not 0 is true.
    virtual bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
    // Writes "0" or "1".
    virtual void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
    // Strings is replaced by the key names of the section.
    virtual void ReadSection(const std::string& Section, std::vector<std::string>& Strings) const = 0;
    virtual void ReadSections(std::vector<std::string>& Strings) const = 0;
    // Strings is replaced by the section's lines ("key=value").
    virtual void ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const = 0;
    virtual void EraseSection(const std::string& Section) = 0;
    virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
    virtual void UpdateFile() = 0;

    // True when the section holds at least one key.
    bool SectionExists(const std::string& Section) const;
    virtual bool ValueExists(const std::string& Section, const std::string& Ident) const;

protected:
    std::string FFileName;
};

// Parses an ini number: decimal with an optional sign, or, for a text longer
// than 2 characters starting with "0x"/"0X", the hexadecimal digits after it
// (wrapping into the signed range of Bits, as the class library's hex numbers do).
// False when the text is no number of that width.
bool IniTextToInt(const std::string& Text, int Bits, int64_t& Value);

// The most bytes read of an ini or language file; a longer file is read up to there.
inline constexpr size_t kMaxIniFileBytes = size_t{16} << 20;

enum class TIniFileRead { Read, Missing, NotAFile };
// Reads at most MaxBytes of FileName when it is a regular file, opened without
// blocking (a FIFO or a device is never read: NotAFile). Raises EFOpenError
// when the file exists but cannot be opened, or is a folder.
TIniFileRead ReadIniFileBytes(const std::string& FileName, std::string& Bytes, size_t MaxBytes = kMaxIniFileBytes);

// Text that starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF
// big-endian) as UTF-8; false for any other bytes.
bool Utf16TextToUtf8(std::string_view Bytes, std::string& Utf8);

class TMemIniFile : public TCustomIniFile {
public:
    // Loads FileName when it is a regular file (ReadIniFileBytes; raising the
    // stream's errors when it cannot be opened); a missing file, or one that is
    // no regular file, gives an empty ini file. UTF-16 text with its
    // byte-order mark is read as such.
    explicit TMemIniFile(const std::string& FileName);
    ~TMemIniFile() override;

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) const override;
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
    void ReadSection(const std::string& Section, std::vector<std::string>& Strings) const override;
    void ReadSections(std::vector<std::string>& Strings) const override;
    void ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const override;
    void EraseSection(const std::string& Section) override;
    void DeleteKey(const std::string& Section, const std::string& Ident) override;
    // Writes every section as "[name]", its lines and one empty line, CR LF each,
    // creating or truncating FileName.
    void UpdateFile() override;
    bool ValueExists(const std::string& Section, const std::string& Ident) const override;

    void Clear();
    // All lines: each section as "[name]", its lines, one empty line.
    void GetStrings(std::vector<std::string>& List) const;
    // Replaces the contents with ini lines: trimmed; empty lines and ';' comments
    // skipped; "[name]" opens (or reopens) a section; other lines of an open
    // section are split at the first '=' and stored trimmed as "name=value", or
    // kept whole without '='; lines before the first section are dropped.
    void SetStrings(const std::vector<std::string>& List);

protected:
    struct NoLoad {};
    // For descendants that load the file their own way.
    TMemIniFile(const std::string& FileName, NoLoad);
    // Loads FileName, when it is a regular file, as the text Decode makes of
    // its bytes (UTF-16 text with its byte-order mark is converted first).
    using TDecodeText = std::string (*)(std::string_view Bytes);
    TMemIniFile(const std::string& FileName, TDecodeText Decode);
    // Splits Text into lines (CR LF, LF or CR) and loads them with SetStrings.
    void LoadText(std::string_view Text);
    // The lines of GetStrings, each ended by CR LF.
    std::string GetText() const;

private:
    struct TSection;
    static constexpr size_t NoSection = ~size_t{0};
    size_t SectionNo(const std::string& Name) const;
    const TSection* FindSection(const std::string& Name) const;
    TSection& AddSection(const std::string& Name);
    void RebuildSectionIndex();

    std::vector<std::unique_ptr<TSection>> FSections;
    std::unordered_map<std::string, size_t> FSectionIndex;  // folded name -> FSections index
};

}  // namespace rec
