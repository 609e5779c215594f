/*
 * Takes paths and file names apart, shortens them for a length limit and turns names read from a
 * medium into single host path components. The extraction routines share two searches, one for the
 * last separator and one for the extension's dot, and so agree on where the file name part begins.
 * Name cleaning runs over a byte table of unwanted characters plus a check for bidirectional
 * controls, after any cut to the byte limit. The containment test works on text alone and does not
 * consult the file system.
 */
#include "foundation/path_helpers.h"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/ascii_text.h"
#include "foundation/utf_text.h"
#include "platform/os/file_system.h"

namespace rec {

namespace {

size_t LastSeparator(std::string_view Path) {
    // Counts down from the size with the index shifted by one, so the unsigned counter stops at 0
    // and an empty text skips the loop.
    for (size_t i = Path.size(); i > 0; --i)
        if (IsPathDelimiter(Path[i - 1])) return i - 1;
    return std::string_view::npos;
}

// Offset of the extension's dot in Path's file name part, npos when none.
size_t ExtensionDot(std::string_view Path) {
    const size_t sep = LastSeparator(Path);
    const size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    // The search covers the whole path, so the dot may belong to a folder. In "a.b/c" the dot is
    // at 1 but the name starts at 4, which means no extension.
    const size_t dot = Path.rfind('.');
    return dot != std::string_view::npos && dot >= start ? dot : std::string_view::npos;
}

// The components of Path with "." dropped and ".." resolved; False when ".."
// climbs above the start.
bool NormalComponents(std::string_view Path, std::vector<std::string_view>& Parts) {
    // The parts are views into Path and are valid only as long as its text is. Only '/' separates
    // here; a '\' stays inside its component.
    Parts.clear();
    size_t pos = 0;
    while (pos <= Path.size()) {
        size_t end = Path.find('/', pos);
        if (end == std::string_view::npos) end = Path.size();
        const std::string_view part = Path.substr(pos, end - pos);
        // Moves past the separator. After the last part this is size + 1, which ends the loop.
        pos = end + 1;
        // Empty parts come from a leading, doubled or trailing '/', so "/a//b/" and "a/b" give the
        // same list. PathIsUnder therefore compares absolute against relative itself.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (Parts.empty()) return false;
            Parts.pop_back();
        } else {
            Parts.push_back(part);
        }
    }
    return true;
}

}  // namespace

bool IsPathDelimiter(char C) { return C == '/' || C == '\\'; }

std::string ExtractFileNameW(std::string_view Path) {
    const size_t sep = LastSeparator(Path);
    return std::string(sep == std::string_view::npos ? Path : Path.substr(sep + 1));
}

std::string ExtractFilePathW(std::string_view Path) {
    const size_t sep = LastSeparator(Path);
    return sep == std::string_view::npos ? std::string() : std::string(Path.substr(0, sep + 1));
}

std::string ExtractFileBaseNameW(std::string_view Path) {
    std::string name = ExtractFileNameW(Path);
    // A leading dot counts too: ".profile" gives an empty base name, and "a.tar.gz" gives "a.tar".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::string ExtractFileExtW(std::string_view Name) {
    const size_t dot = ExtensionDot(Name);
    return dot == std::string_view::npos ? std::string() : std::string(Name.substr(dot));
}

size_t LastDelimiterW(std::string_view Delimiters, std::string_view Text) {
    const std::u32string delims = Utf8ToCodePoints(Delimiters);
    size_t last = 0;
    size_t pos = 0;
    while (pos < Text.size()) {
        // Extends over the continuation bytes (10xxxxxx), so that a multi-byte character is
        // compared as a whole and not byte by byte.
        size_t len = 1;
        while (pos + len < Text.size() && (static_cast<unsigned char>(Text[pos + len]) & 0xC0) == 0x80) ++len;
        const std::u32string cp = Utf8ToCodePoints(Text.substr(pos, len));
        // The position is that of the character's first byte: '/' in "aé/b" gives 4, because 'é'
        // takes two bytes. A sequence that does not decode to exactly one code point does not
        // match.
        if (cp.size() == 1 && delims.find(cp[0]) != std::u32string::npos) last = pos + 1;
        pos += len;
    }
    return last;
}

std::string StripFileExtW(std::string_view Path) {
    const size_t dot = ExtensionDot(Path);
    return std::string(dot == std::string_view::npos ? Path : Path.substr(0, dot));
}

std::string IncludeTrailingBackslashW(std::string_view Path) {
    std::string out(Path);
    if (out.empty() || !IsPathDelimiter(out.back())) out += '/';
    return out;
}

std::string GetDriveRoot(std::string_view Text) {
    if (Text.empty()) return {};
    return os::MountRoot(std::string(Text));
}

// The first separator fixes the kept front, and each later one moves the cut further right until
// the result fits. With a limit of 16, "/home/user/docs/file.txt" (24 characters) goes through 23
// and 18 to 13 and becomes "/.../file.txt".
std::string ShortenPath(std::string_view Path, size_t MaxLen) {
    const std::u32string p = Utf8ToCodePoints(Path);
    const size_t n = p.size();
    const auto isSep = [](char32_t c) { return c == U'/' || c == U'\\'; };
    size_t start = std::u32string::npos;
    size_t end = std::u32string::npos;
    // Length of p[0..start] + "..." + p[end..].
    const auto cutLength = [&] { return end == std::u32string::npos ? n : (start + 1) + 3 + (n - end); };
    // Stops before the last character, so a trailing separator is not taken as the end of the cut
    // and the last folder's name stays visible.
    for (size_t i = 0; i + 1 < n && cutLength() > MaxLen; ++i) {
        if (!isSep(p[i])) continue;
        if (start == std::u32string::npos)
            start = i;
        else
            end = i;
    }
    // Fewer than two usable separators leave nothing to cut, and "..." may be as long as what it
    // replaces: "a/b/c" would grow from 5 to 7 characters. The path is then returned unchanged.
    if (end == std::u32string::npos || cutLength() >= n) return std::string(Path);
    return CodePointsToUtf8(p.substr(0, start + 1)) + "..." + CodePointsToUtf8(p.substr(end));
}

void ReplaceCharW(char32_t From, char32_t To, std::string& Text) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so an ASCII pair can be replaced
    // bytewise without decoding.
    if (From < 0x80 && To < 0x80) {
        std::replace(Text.begin(), Text.end(), static_cast<char>(From), static_cast<char>(To));
        return;
    }
    std::u32string cps = Utf8ToCodePoints(Text);
    std::replace(cps.begin(), cps.end(), From, To);
    Text = CodePointsToUtf8(cps);
}

namespace {

using TByteSet = std::array<bool, 256>;

// Chars, the C0 controls and DEL.
constexpr TByteSet ControlsAnd(std::string_view Chars) {
    TByteSet t{};
    for (unsigned c = 0; c < 0x20; ++c) t[c] = true;
    t[0x7F] = true;
    for (const char c : Chars) t[static_cast<unsigned char>(c)] = true;
    return t;
}

// The UTF-8 length of a bidirectional embedding, override or isolate
// (U+202A-U+202E, U+2066-U+2069) at Name[At], else 0. They turn the order in
// which a name shows ("evil\u202Etxt.exe" reads as "evilexe.txt").
size_t BidiControlLength(std::string_view Name, size_t At) {
    if (At + 2 >= Name.size() || static_cast<unsigned char>(Name[At]) != 0xE2) return 0;
    const auto b1 = static_cast<unsigned char>(Name[At + 1]), b2 = static_cast<unsigned char>(Name[At + 2]);
    // U+202E is E2 80 AE and U+2066 is E2 81 A6. Other characters that begin with E2, such as the
    // ellipsis E2 80 A6, fall outside both ranges and are kept.
    if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) return 3;
    return 0;
}

// Each byte of Bad and each bidirectional control becomes one '_', in place;
// returns how many were replaced. One table lookup a byte: every name read
// from a medium passes here.
int ReplaceUnsafeChars(std::string& Name, const TByteSet& Bad) {
    int count = 0;
    size_t out = 0;
    for (size_t i = 0; i < Name.size();) {
        const auto c = static_cast<unsigned char>(Name[i]);
        // Both tables used here hold only ASCII bytes, so a match cannot split a multi-byte
        // character.
        size_t skip = Bad[c] ? 1 : c == 0xE2 ? BidiControlLength(Name, i) : 0;
        if (skip != 0) {
            // The write position never passes the read position, because one byte is written for
            // one or three read. That is what allows working in place, and the text can only
            // shrink.
            Name[out++] = '_';
            ++count;
            i += skip;
        } else {
            Name[out++] = Name[i++];
        }
    }
    Name.resize(out);
    return count;
}

}  // namespace

int ReplaceInvalidFileNameChars(std::string& Name) {
    static constexpr TByteSet kInvalid = ControlsAnd("\"*/:<>?\\|");
    return ReplaceUnsafeChars(Name, kInvalid);
}

bool IsMailFile(std::string_view FileName) {
    std::string ext = ExtractFileExtW(FileName);
    // Upper-cased first, so ".pst" and ".PST" both match.
    ext = UpperAscii(ext);
    return ext == ".DBX" || ext == ".PST" || ext == ".MBX" || ext == ".BMF" || ext == ".EML" || ext == ".";
}

std::string KeptExtension(std::string_view Name) {
    std::string ext = ExtractFileExtW(Name);
    return ext.size() <= 32 ? ext : std::string();
}

std::string FitNameBytes(std::string_view Stem, std::string_view Tail) {
    // A tail that fills the limit leaves no room for the stem, which is dropped. The check also
    // keeps the subtraction below from wrapping around.
    if (Tail.size() >= kMaxNameBytes) return std::string(Tail.substr(0, Utf8CutLength(Tail, kMaxNameBytes)));
    std::string out(Stem.substr(0, Utf8CutLength(Stem, kMaxNameBytes - Tail.size())));
    out += Tail;
    return out;
}

std::string CleanFileNameComponent(std::string_view Name) {
    static constexpr TByteSet kUnsafe = ControlsAnd("/");
    std::string out(Name);
    // Cutting before replacing is enough, since replacement never lengthens the name. A 300-byte
    // name ending in ".jpg" keeps 251 bytes of stem at most, plus the 4 of the extension.
    if (out.size() > kMaxNameBytes) {
        const std::string ext = KeptExtension(Name);
        out = FitNameBytes(Name.substr(0, Name.size() - ext.size()), ext);
    }
    ReplaceUnsafeChars(out, kUnsafe);
    // Checked after the replacement, on the final text. "." and ".." name folders on the host, and
    // an empty text names nothing.
    if (out.empty() || out == ".") return "_";
    if (out == "..") return "__";
    return out;
}

bool PathIsUnder(std::string_view Root, std::string_view Path) {
    const bool rootAbs = !Root.empty() && Root[0] == '/';
    const bool pathAbs = !Path.empty() && Path[0] == '/';
    if (rootAbs != pathAbs) return false;
    std::vector<std::string_view> root, path;
    if (!NormalComponents(Root, root) || !NormalComponents(Path, path)) return false;
    // Comparing whole components keeps "/database" from counting as below "/data", and the larger
    // count excludes the root itself. "/data/x/../y" becomes data, y and is below "/data".
    return path.size() > root.size() && std::equal(root.begin(), root.end(), path.begin());
}

}  // namespace rec
