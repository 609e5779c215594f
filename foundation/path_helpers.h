// Names and paths. Texts are UTF-8 as the system stores them; both '/' (host
// paths) and '\' (names kept from FAT, NTFS and session files) count as folder
// separators. Positions are byte positions, 1-based where the class library's
// routines were.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rec {

bool IsPathDelimiter(char C);

// The part after the last separator (the whole text when there is none).
std::string ExtractFileNameW(std::string_view Path);
// The text up to and including the last separator; "" when there is none.
std::string ExtractFilePathW(std::string_view Path);
// ExtractFileNameW cut before its last '.' (unchanged when it has none).
std::string ExtractFileBaseNameW(std::string_view Path);
// The file name part's text from its last '.' on, dot included; "" when none.
std::string ExtractFileExtW(std::string_view Name);
// Position (1-based) of the last character of Text that is one of Delimiters; 0 when none.
size_t LastDelimiterW(std::string_view Delimiters, std::string_view Text);
// The path without the extension of its file name part.
std::string StripFileExtW(std::string_view Path);
// Path with the host separator '/' added unless it ends with '/' or '\' (so
// an empty text gives "/").
std::string IncludeTrailingBackslashW(std::string_view Path);
// The root of the "drive" holding Text: the mount point of the file system
// that holds the path, with a trailing '/'; "" for an empty text.
std::string GetDriveRoot(std::string_view Text);
// Path, or Path with whole middle folders replaced by "..." so that it has at
// most MaxLen characters (as far as cutting folders can get it).
std::string ShortenPath(std::string_view Path, size_t MaxLen);
// Every From character of Text becomes To.
void ReplaceCharW(char32_t From, char32_t To, std::string& Text);
// Each '"', '*', '/', ':', '<', '>', '?', '\' and '|', each control character
// (NUL to 0x1F, DEL) and each bidirectional embedding, override or isolate
// (U+202A-U+202E, U+2066-U+2069) becomes one '_'; returns how many were
// replaced. Other non-ASCII characters are never touched.
int ReplaceInvalidFileNameChars(std::string& Name);
// The extension, upper-cased, is ".DBX", ".PST", ".MBX", ".BMF", ".EML" or "."
// (the name ends in a dot).
bool IsMailFile(std::string_view FileName);

// The most bytes one component of a host path may have.
inline constexpr size_t kMaxNameBytes = 255;
// The extension (from ExtractFileExtW) that a shortened Name keeps: "" when
// Name has none or it is longer than 32 bytes (then it is part of the stem).
std::string KeptExtension(std::string_view Name);
// Stem cut on a character boundary so that Stem + Tail has at most
// kMaxNameBytes bytes, followed by Tail (a Tail longer than that alone is cut
// itself on a character boundary).
std::string FitNameBytes(std::string_view Stem, std::string_view Tail);
// A name read from a medium made safe as one component of a host path: it is
// cut to at most 255 bytes on a character boundary (the stem is shortened, the
// kept extension stays whole), '/', the control
// characters and the bidirectional controls become '_' as above, and "", "."
// and ".." become "_", "_" and "__".
std::string CleanFileNameComponent(std::string_view Name);
// Path lies strictly below Root once "." and ".." are resolved as text (no
// links are followed); both must be absolute, or both relative. A ".." that
// climbs above the start of either counts as not below.
bool PathIsUnder(std::string_view Root, std::string_view Path);

}  // namespace rec
