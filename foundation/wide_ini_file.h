// Ini files whose names and values may be in any script (language files). Text
// in memory is UTF-8, so the wide ini file is the in-memory ini file with its own
// reading of the file: UTF-16LE after the mark FF FE, UTF-8 with or without the
// mark EF BB BF, and any other file (not valid UTF-8) as Windows-1252.
// UpdateFile writes UTF-8 without a byte-order mark, lines ended by CR LF.
#pragma once

#include <string>

#include "foundation/mem_ini_file.h"

namespace rec {

using TWideCustomIniFile = TCustomIniFile;

class TWideMemIniFile : public TMemIniFile {
public:
    // Loads FileName when it exists; a missing file gives an empty ini file.
    explicit TWideMemIniFile(const std::string& FileName);

    // One value read straight for the translation's "content" entries: the same
    // lookup as ReadString in the loaded file.
    std::string ReadStringFromFile(const std::string& Section, const std::string& Ident,
                                   const std::string& Default) const {
        return ReadString(Section, Ident, Default);
    }
};

}  // namespace rec
