// The program file's own version, and help pages opened in the edition's browser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rec {

class TFileVersion {
public:
    // Reads the version record of FileName; without one the fields are cleared and False returned.
    bool ReadFromFile(const std::string& FileName);

    std::string VersionText;
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
};

// The version of the program's own file, filled at start; null before.
extern TFileVersion* FileVersion;

// The address of a help page below the program's "help" folder: a file URL with
// the path's special characters escaped and the page's anchor kept.
std::string HelpPageUrl(const std::string& Page);

// Opens a help page with the edition's browser command ("browsercmd", whose
// "%s" receives the page's address); a start that fails is shown and logged.
void OpenHelp(const std::string& Page);
// Starts the edition's browser command with Address; a start that fails is
// shown ("Cannot launch: %s") and logged. The shell's result (above 32: started).
int OpenWithBrowser(const std::string& Address, std::string_view Origin);

}  // namespace rec
