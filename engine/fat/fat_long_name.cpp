#include "engine/fat/fat_long_name.h"

#include <array>

#include "engine/fat/fat_analyser.h"
#include "foundation/debug_box.h"
#include "foundation/path_helpers.h"
#include "foundation/utf_text.h"

namespace rec {

namespace {

constexpr size_t kLongNameChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// A long name holds at most 255 characters: 20 entries of 13.
constexpr int kMaxLongNameEntries = 20;

bool ContinuesRun(const TDirEntry& E, uint8_t Checksum) {
    return E[11] == faLongName && LoadLE16(E, 26) == 0 && E[13] == Checksum;
}

}  // namespace

TLongNameRead ReadLongNameRun(TDirEntry& Entry, std::string& Name, const std::function<bool(TDirEntry&)>& Next,
                              const char* Origin) {
    if (LoadLE16(Entry, 26) != 0 || !(Entry[0] & 0x40)) return TLongNameRead::Missing;
    const uint8_t checksum = Entry[13];
    // The entries come last part first: each is put before the ones read.
    std::array<char16_t, size_t{kMaxLongNameEntries} * 13> units;
    size_t start = units.size();
    int taken = 0;
    do {
        start -= 13;
        for (size_t i = 0; i < 13; ++i) units[start + i] = static_cast<char16_t>(LoadLE16(Entry, kLongNameChars[i]));
        ++taken;
        if (!Next(Entry)) return TLongNameRead::ReadFailed;
    } while (taken < kMaxLongNameEntries && ContinuesRun(Entry, checksum));
    // The name belongs to the closing short entry only when that entry's 8.3
    // name has the run's checksum: a deleted name left before a live entry in
    // a reused slot is another file's. A deleted short entry cannot be checked
    // (its first byte is gone).
    const TDirEntryView closing{Entry};
    if (closing.Attr() != faLongName && !closing.IsDeleted() && closing.ShortNameChecksum() != checksum) {
        DebugLogF(2, "%s: long name of checksum %d does not belong to the entry %s (checksum %d); the short name is used",
                  Origin, checksum, TFATAnalyser::ShortName(Entry), closing.ShortNameChecksum());
        return TLongNameRead::Missing;
    }
    std::u16string_view chars(units.data() + start, units.size() - start);
    const size_t nul = chars.find(u'\0');
    if (nul != std::u16string_view::npos) chars = chars.substr(0, nul);
    std::string name = Utf16ToUtf8(chars);
    ReplaceInvalidFileNameChars(name);
    if (name.empty() || name == "." || name == "..") return TLongNameRead::Missing;  // the short name serves
    Name = std::move(name);
    return TLongNameRead::Found;
}

}  // namespace rec
