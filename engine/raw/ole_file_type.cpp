// The Office detection of compound files found by their signature: the root
// storage's streams name the document type.
#include <string_view>

#include "engine/raw/file_sig_database.h"
#include "foundation/utf_text.h"
#include "platform/codecs/compound_file.h"

namespace rec {

namespace {

struct TOleStreamType {
    std::string_view Stream;
    const char* Ext;
};

// Names are compared exactly, letter case included: "Contents" gives PPF but "CONTENTS" gives WPS,
// so the two must not be folded together.
const TOleStreamType kOleStreamTypes[] = {
    {"WordDocument", "DOC"},       {"Workbook", "XLS"},          {"PP40", "PPT"},
    {"PowerPoint Document", "PPT"}, {"Contents", "PPF"},          {"PageMaker", "P65"},
    {"LtfMainImage", "UFO"},       {"MN0", "WDB"},               {"CONTENTS", "WPS"},
    {"VisioDocument", "VSD"},      {"StarDrawDocument3", "SDA"}, {"StarWriterDocument", "SDW"},
    {"StarCalcDocument", "VOR"},
};

}  // namespace

// The first root stream found in the table decides, in the order of the file's directory and not
// of the table. Ext is written only when the answer is true.
bool TFileSigDataBase::DetectOleFileType(const uint8_t* Buffer, size_t Size, std::string& Ext) const {
    if (!Buffer || Size == 0) return false;
    codecs::TCompoundFile file;
    if (!file.Open({Buffer, Size})) return false;
    for (const codecs::TCompoundEntry& e : file.RootChildren()) {
        // A storage that bears one of the names does not count; only streams tell the type.
        if (e.Type != codecs::TCompoundEntryType::Stream) continue;
        const std::string name = Utf16ToUtf8(e.Name);
        for (const TOleStreamType& t : kOleStreamTypes)
            if (name == t.Stream) {
                Ext = t.Ext;
                return true;
            }
    }
    return false;
}

}  // namespace rec
