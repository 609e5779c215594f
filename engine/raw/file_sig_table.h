// The readable signature table from which the shipped database is written: one
// signature per line, eleven fields separated by "|":
//   extension | description | MIME type | kind | note | patterns |
//   default size | size field width | size field offset | multiplier | addend
// The four texts after the extension become Info1..Info4. Patterns are one to
// three items OFFSET:BYTES separated by blanks, BYTES being hex pairs and
// "quoted text" in any order ("GIF" 38 "9a"). Numbers are decimal or 0x hex,
// within 32 bits. Blank lines and lines starting with "#" are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/raw/file_sig_database.h"

namespace rec {

// Appends the table's signatures in line order. On the first faulty line
// returns false with Error "line N: what is wrong"; Signatures then holds the
// lines before it.
bool ParseFileSigTable(std::string_view Text, std::vector<TFileSig>& Signatures, std::string& Error);

}  // namespace rec
