/*
 * Supplies TextFileToUtf8 as the reader the in-memory ini file uses.
 */
#include "foundation/wide_ini_file.h"

#include "foundation/text_encoding.h"

namespace rec {

TWideMemIniFile::TWideMemIniFile(const std::string& FileName) : TMemIniFile(FileName, TextFileToUtf8) {}

}  // namespace rec
