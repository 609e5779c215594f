// File-dialog filters as the program writes them ("Text files (*.txt)|*.TXT|
// All files|*.*") turned into the name filters of a Qt file dialog. Names on
// Linux are case-sensitive, so each extension pattern is given in its own,
// lower and upper case, and "*.*" (every file) becomes "*".
#pragma once

#include <string>
#include <vector>

namespace rec::ui {

// One entry per description: "Text files (*.TXT *.txt)".
std::vector<std::string> NameFilters(const std::string& Filter);

// The patterns of one filter entry, every letter case included.
std::vector<std::string> FilterPatterns(const std::string& Patterns);

}  // namespace rec::ui
