// Files the program reads beside itself: the lif, resources and help folders,
// the branding file, the edition library. Their names are looked up whatever
// their letter case, since the stored names mix cases.
#pragma once

#include <string>

namespace rec {

// The program's folder, with a trailing '/'. Tests may point it elsewhere.
const std::string& ProgramDir();
void SetProgramDir(const std::string& Dir);

// Dir + Relative ('/' or '\' between parts), each part matched without regard
// to letter case when the exact name does not exist; empty when nothing matches.
std::string FindFileNoCase(const std::string& Dir, const std::string& Relative);

}  // namespace rec
