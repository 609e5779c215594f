/*
 * Parses ini text into sections held in memory, answers value queries from them and writes them
 * out as a whole. Loading runs from ReadIniFileBytes through UTF-16 conversion or a decoder to
 * LoadText, which cuts lines, and SetStrings, which fills the sections. A section keeps its lines
 * in order plus an index from lower-cased name to line position; the section list has a similar
 * index, so removing a line or section must rebuild the index concerned. Typed reads and writes
 * convert to and from text on top of ReadString and WriteString. Edits reach the disk only through
 * UpdateFile.
 */
#include "foundation/mem_ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/ascii_text.h"
#include "foundation/byte_helpers.h"
#include "foundation/text_encoding.h"
#include "foundation/utf_text.h"

namespace rec {

namespace {

// The name part of a "name=value" line; false for a line without '='.
bool NameOf(std::string_view Line, std::string_view& Name) {
    // The first '=' splits, so "Key=with=equals" gives "Key". Name is a view into Line and is
    // valid only as long as Line's text.
    const size_t eq = Line.find('=');
    if (eq == std::string_view::npos) return false;
    Name = Line.substr(0, eq);
    return true;
}

}  // namespace

bool IniTextToInt(const std::string& Text, int Bits, int64_t& Value) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for full width.
    const uint64_t unsignedMax = Bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << Bits) - 1;
    // A bare "0x" is too short for this branch and fails below as a decimal at the 'x'.
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        uint64_t v = 0;
        for (size_t i = 2; i < Text.size(); ++i) {
            const int d = HexValue(Text[i]);
            // Tested before the shift, so no high bits are lost: for 32 bits, 0x100000000 has
            // reached 0x10000000 before its last digit, above the limit 0x0FFFFFFF.
            if (d < 0 || v > (unsignedMax >> 4)) return false;
            v = (v << 4) | static_cast<uint64_t>(d);
        }
        // Wraps into the signed range of the width: 0xFFFFFFFF is -1 for 32 bits.
        if (Bits < 64 && v > (unsignedMax >> 1)) {
            Value = static_cast<int64_t>(v) - static_cast<int64_t>(unsignedMax) - 1;
        } else {
            Value = static_cast<int64_t>(v);
        }
        return true;
    }
    size_t i = 0;
    const bool negative = !Text.empty() && Text[0] == '-';
    if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) i = 1;
    if (i == Text.size()) return false;
    // The negative side reaches one further: for 32 bits, 2147483647 but -2147483648.
    const uint64_t limit = (unsignedMax >> 1) + (negative ? 1 : 0);
    uint64_t v = 0;
    for (; i < Text.size(); ++i) {
        if (Text[i] < '0' || Text[i] > '9') return false;
        const auto d = static_cast<uint64_t>(Text[i] - '0');
        // Checks v * 10 + d against the limit without computing it. With limit 2147483647 and v
        // 214748364, digit 7 gives 214748364 and passes, digit 8 gives 214748363 and fails.
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    // Negating while still unsigned avoids signed overflow for the lowest 64-bit value.
    Value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

int32_t TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const {
    int64_t v;
    // A successful 32-bit parse already fits int32_t, so the cast loses nothing; after a failure v
    // is not read.
    return IniTextToInt(ReadString(Section, Ident, ""), 32, v) ? static_cast<int32_t>(v) : Default;
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

// A section that has no lines, or only lines without '=', counts as absent here although
// ReadSections may list it.
bool TCustomIniFile::SectionExists(const std::string& Section) const {
    std::vector<std::string> keys;
    ReadSection(Section, keys);
    return !keys.empty();
}

bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
    std::vector<std::string> keys;
    ReadSection(Section, keys);
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameText(k, Ident); });
}

// One section: its lines and, for the lines with a name, the first line of each name.
struct TMemIniFile::TSection {
    std::string Name;
    std::vector<std::string> Lines;
    std::unordered_map<std::string, size_t> Index;

    void Add(std::string Line) {
        std::string_view name;
        // emplace keeps an existing entry, so the first of several equal names stays the one
        // found. The index is filled before Line is moved, because name points into it.
        if (NameOf(Line, name)) Index.emplace(LowerAscii(name), Lines.size());
        Lines.push_back(std::move(Line));
    }
    // Line index of Ident, or -1.
    ptrdiff_t Find(const std::string& Ident) const {
        const auto it = Index.find(LowerAscii(Ident));
        return it == Index.end() ? -1 : static_cast<ptrdiff_t>(it->second);
    }
    // Positions after a removed line shift, so all lines are added again. If the removed line was
    // the first of a repeated name, the next one becomes visible.
    void RebuildIndex() {
        std::vector<std::string> lines;
        lines.swap(Lines);
        Index.clear();
        for (std::string& l : lines) Add(std::move(l));
    }
};

TMemIniFile::TMemIniFile(const std::string& FileName, NoLoad) : TCustomIniFile(FileName) {}

TMemIniFile::TMemIniFile(const std::string& FileName)
    : TMemIniFile(FileName, [](std::string_view Bytes) { return std::string(Bytes); }) {}

TIniFileRead ReadIniFileBytes(const std::string& FileName, std::string& Bytes, size_t MaxBytes) {
    Bytes.clear();
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return TIniFileRead::Missing;
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
    }
    struct stat st {};
    // Asking the open descriptor, not the path, ensures that the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(EISDIR));
        return TIniFileRead::NotAFile;
    }
    char buf[65536];
    while (Bytes.size() < MaxBytes) {
        // The request never exceeds what is left of MaxBytes: with 10 allowed and none read yet,
        // it asks for 10 bytes, not 65536.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, MaxBytes - Bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        Bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return TIniFileRead::Read;
}

bool Utf16TextToUtf8(std::string_view Bytes, std::string& Utf8) {
    if (Bytes.starts_with("\xFF\xFE")) {
        Utf8 = Utf16LeToUtf8(Bytes.substr(2));
        return true;
    }
    if (!Bytes.starts_with("\xFE\xFF")) return false;
    // Masking the length drops an odd last byte, so 5 bytes after the mark become 4 and the swap
    // below works on whole pairs.
    std::string swapped(Bytes.substr(2, (Bytes.size() - 2) & ~size_t{1}));
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    Utf8 = Utf16LeToUtf8(swapped);
    return true;
}

TMemIniFile::TMemIniFile(const std::string& FileName, TDecodeText Decode) : TCustomIniFile(FileName) {
    std::string bytes;
    // NotAFile ends here as well, so a FIFO or device also gives an empty ini file.
    if (ReadIniFileBytes(FileName, bytes) != TIniFileRead::Read) return;  // no file (yet): empty
    std::string text;
    LoadText(Utf16TextToUtf8(bytes, text) ? text : Decode(bytes));
}

// Defined here because destroying FSections needs the complete TSection, which the header only
// declares.
TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::LoadText(std::string_view Text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\r' && Text[i] != '\n') continue;
        lines.emplace_back(Text.substr(start, i - start));
        // Skips the LF of a CR LF pair, which would otherwise produce an extra empty line.
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < Text.size()) lines.emplace_back(Text.substr(start));
    SetStrings(lines);
}

size_t TMemIniFile::SectionNo(const std::string& Name) const {
    const auto it = FSectionIndex.find(LowerAscii(Name));
    return it == FSectionIndex.end() ? NoSection : it->second;
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& Name) const {
    const size_t no = SectionNo(Name);
    return no == NoSection ? nullptr : FSections[no].get();
}

// FSections owns its sections through pointers, so the returned reference survives growth of the
// vector; it ends when that section is erased or Clear runs.
TMemIniFile::TSection& TMemIniFile::AddSection(const std::string& Name) {
    if (const size_t no = SectionNo(Name); no != NoSection) return *FSections[no];
    FSectionIndex.emplace(LowerAscii(Name), FSections.size());
    FSections.push_back(std::make_unique<TSection>());
    FSections.back()->Name = Name;
    return *FSections.back();
}

void TMemIniFile::RebuildSectionIndex() {
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i) FSectionIndex.emplace(LowerAscii(FSections[i]->Name), i);
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) const {
    const TSection* s = FindSection(Section);
    if (!s) return Default;
    const ptrdiff_t i = s->Find(Ident);
    if (i < 0) return Default;
    const std::string& line = s->Lines[static_cast<size_t>(i)];
    // Only lines with '=' are indexed, so find succeeds here.
    return line.substr(line.find('=') + 1);
}

// An existing line is replaced in place and takes the caller's spelling of the name. Its index
// entry stays right, since both spellings fold to the same key.
void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
    TSection& s = AddSection(Section);
    std::string line = Ident + "=" + Value;
    const ptrdiff_t i = s.Find(Ident);
    if (i >= 0)
        s.Lines[static_cast<size_t>(i)] = std::move(line);
    else
        s.Add(std::move(line));
}

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
    const TSection* s = FindSection(Section);
    return s && s->Find(Ident) >= 0;
}

// A repeated name is listed once per line, though ReadString reaches only the first.
void TMemIniFile::ReadSection(const std::string& Section, std::vector<std::string>& Strings) const {
    Strings.clear();
    const TSection* s = FindSection(Section);
    if (!s) return;
    for (const std::string& line : s->Lines) {
        std::string_view name;
        if (NameOf(line, name)) Strings.emplace_back(name);
    }
}

void TMemIniFile::ReadSections(std::vector<std::string>& Strings) const {
    Strings.clear();
    for (const auto& s : FSections) Strings.push_back(s->Name);
}

void TMemIniFile::ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const {
    Strings.clear();
    if (const TSection* s = FindSection(Section)) Strings = s->Lines;
}

void TMemIniFile::EraseSection(const std::string& Section) {
    const size_t no = SectionNo(Section);
    if (no == NoSection) return;
    FSections.erase(FSections.begin() + static_cast<ptrdiff_t>(no));
    // Erasing moves every later section down by one, which would leave their stored positions
    // wrong.
    RebuildSectionIndex();
}

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    const size_t no = SectionNo(Section);
    if (no == NoSection) return;
    TSection& s = *FSections[no];
    const ptrdiff_t i = s.Find(Ident);
    if (i < 0) return;
    s.Lines.erase(s.Lines.begin() + i);
    s.RebuildIndex();
}

void TMemIniFile::Clear() {
    FSections.clear();
    FSectionIndex.clear();
}

void TMemIniFile::GetStrings(std::vector<std::string>& List) const {
    List.clear();
    for (const auto& s : FSections) {
        List.push_back("[" + s->Name + "]");
        List.insert(List.end(), s->Lines.begin(), s->Lines.end());
        List.emplace_back();
    }
}

// Comments and lines before the first section are not stored, so a later UpdateFile writes the
// file without them. A repeated section header appends to the section already present.
void TMemIniFile::SetStrings(const std::vector<std::string>& List) {
    Clear();
    TSection* current = nullptr;
    for (const std::string& raw : List) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            current = &AddSection(std::string(Trim(line.substr(1, line.size() - 2))));
            continue;
        }
        if (!current) continue;
        std::string_view name;
        if (NameOf(line, name)) {
            // name still has its trailing spaces here, so name.size() + 1 lands just past the '='.
            // For "Name  =  Disk Doctor" that is position 7, and trimming then gives "Name=Disk
            // Doctor".
            current->Add(std::string(Trim(name)) + "=" + std::string(Trim(line.substr(name.size() + 1))));
        } else {
            current->Add(std::string(line));
        }
    }
}

std::string TMemIniFile::GetText() const {
    std::vector<std::string> lines;
    GetStrings(lines);
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// Lines go out as they are held, so a file loaded from UTF-16 is saved as UTF-8 without a
// byte-order mark.
void TMemIniFile::UpdateFile() {
    TFileStream f(FFileName, fmCreate);
    const std::string text = GetText();
    f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    f.Flush();
}

}  // namespace rec
