// Document text converters and graphics import filters: shared libraries
// that other programs install and name in read-only sections of the settings
// store (the machine's part). The converters turn a document file into RTF;
// the filters turn a drawing into a picture. Each list is read once; an entry
// whose library is not an existing file at an absolute path is dropped, so a
// system without such programs has empty lists and the viewer's steps that
// use them pass on. At most one library of each kind is loaded at a time, and
// only for one test or one conversion.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/stream.h"

namespace rec {

class EConverterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TConverterInfo {
    std::string Name;                     // trimmed
    std::string Path;                     // trimmed; an absolute host path
    std::vector<std::string> Extensions;  // lower case, no dots, no empty entries

    // From the stored texts; Extensions is a comma-separated list.
    static TConverterInfo Make(const std::string& Name, const std::string& Path, const std::string& Extensions);
    bool IsValid() const;
    // "Name (*.a;*.b)|*.a;*.b|"
    std::string GetFilter() const;
    bool HasExtensionOf(const std::string& FileName) const;
};
using TConverterList = std::vector<TConverterInfo>;
using TFilterInfo = TConverterInfo;
using TFilterList = TConverterList;

// The settings sections the lists are read from (machine part).
inline constexpr const char* kTextConvertersKey = "SOFTWARE\\Microsoft\\Shared Tools\\Text Converters\\Import";
inline constexpr const char* kGraphicsFiltersKey = "SOFTWARE\\Microsoft\\Shared Tools\\Graphics Filters\\Import";
inline constexpr const char* kWordpadKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE";

// Every filter text of the list joined, without the final "|".
std::string BuildImportFilter(const TConverterList& List);

// Text converters: the list read from the settings, the word processor's own
// two converters appended, invalid entries dropped.
const TConverterList& GetImportConverters();
std::string GetImportFilter();
bool TextConverterExists(const std::string& FileName);
// Converts the file with the first converter of its extension that recognises
// it, writing the RTF to Out; nothing is written when none does. Raises
// EConverterError ("Converter is damaged", "InitConverter failed", "Error importing").
void ImportAsRtf(const std::string& FileName, TStream& Out);

// Graphics filters.
const TFilterList& GetImportFilters();
bool GraphicsFilterExists(const std::string& FileName);

// The lists are read again at the next request (tests; a changed settings store).
void ReloadConverterLists();

// The entry points a converter library exports (C linkage). A memory block
// stands for a movable global memory handle: Data holds Size zero-filled bytes.
struct TConverterBlock {
    char* Data;
    uint64_t Size;
};
using TConverterOutput = long (*)(long Bytes, long Percent);
using TInitConverter32 = long (*)(void* Window, const char* Module);
using TIsFormatCorrect32 = long (*)(TConverterBlock* FileName, TConverterBlock* ClassName);
using TForeignToRtf32 = long (*)(TConverterBlock* FileName, void* Storage, TConverterBlock* Buffer,
                                 TConverterBlock* ClassName, TConverterBlock* Subset, TConverterOutput Output);
// The RTF buffer a converter fills before each call of the output function.
inline constexpr uint64_t kConverterBufferBytes = 16385;

}  // namespace rec
