// The program's one signature database: the file beside the program that the
// branding key "filesigdb" names, loaded and indexed once, before any scan.
#pragma once

#include <string>

namespace rec {

class TFileSigDataBase;

// FileName := Folder + Name (matched without regard to letter case, as every
// file beside the program), then Reload and BuildIndex with their log lines.
// A missing or damaged file is shown by Reload and leaves DB empty.
void LoadFileSigDataBase(TFileSigDataBase& DB, const std::string& Folder, const std::string& Name);

}  // namespace rec
