// What the FAT folder and file rows share: the date mode of the lists, the
// stamps of an entry, the stored names.
#include "engine/fat/fat_items.h"

#include "engine/fat/fat_structures.h"
#include "foundation/translation.h"

namespace rec {

// Without a loaded translation the order is 1, day first.
int ListDateMode() { return Translation ? Translation->CurrentLanguage.fsDateFormat : 1; }

// The entry keeps a date but no time for the last access, so AccessTime is set to 0 instead of
// keeping an older value in Item.
void TakeEntryStamps(TCustomItem& Item, const TDirEntry& Entry) {
    const TDirEntryView v{Entry};
    Item.CreateTime = v.CreateTime();
    Item.CreateDate = v.CreateDate();
    Item.WriteTime = v.WriteTime();
    Item.WriteDate = v.WriteDate();
    Item.AccessDate = v.AccessDate();
    Item.AccessTime = 0;
}

// FAT marks a deleted entry with 0xE5 in its first byte, so a live name that really begins with
// that character is stored with 0x05. The two bytes put in its place are U+00E5 in UTF-8: "\x05BC"
// becomes "åBC". Only the first byte is looked at, and an empty name comes back as it is.
std::string StoredEntryName(const std::string& Name) {
    if (!Name.empty() && Name[0] == '\x05') return "\xC3\xA5" + Name.substr(1);
    return Name;
}

// Cells 0 to 8 have the same numbers as the columns in CompareItemColumns, so a column that moves
// here must move there too. The caller supplies size, cluster and condition as finished text, as
// they differ between folders and files.
void FillItemRow(TCustomItem& Item, TTreeNode& Row, const std::string& SizeCell, const std::string& ClusterCell,
                 const std::string& ConditionCell) {
    std::string typeName;
    Row.SetImageIndex(GetIconAndType(Item, typeName));
    const int mode = ListDateMode();
    Row.SetCell(0, Item.GetName());
    Row.SetCell(1, SizeCell);
    Row.SetCell(2, FormatDosDateTime(Item.WriteTime, Item.WriteDate, mode));
    Row.SetCell(3, ClusterCell);
    Row.SetCell(4, ConditionCell);
    Row.SetCell(5, typeName);
    Row.SetCell(6, FormatDosDate(Item.AccessDate, mode));
    Row.SetCell(7, FormatDosDateTime(Item.CreateTime, Item.CreateDate, mode));
    Row.SetCell(8, Item.GetLocation());
    // The row gets the address of Item, not a copy of its values.
    Row.SetData(&Item);
}

std::string ItemListLine(TCustomItem& Item, const char* Pattern, const std::string& SizeText, uint32_t Cluster,
                         const std::string& ConditionCell) {
    std::string typeName;
    GetFileTypeName(Item.GetName(), Item.IsDirectory() ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL,
                    typeName);
    const int mode = ListDateMode();
    // The arguments must stay in the order in which Pattern names them. The last access goes in
    // with time 0, as only its date is known.
    return Format(Pattern, Item.GetName(), SizeText, FormatDosDateTime(Item.WriteTime, Item.WriteDate, mode),
                  Cluster, ConditionCell, typeName, FormatDosDateTime(0, Item.AccessDate, mode),
                  FormatDosDateTime(Item.CreateTime, Item.CreateDate, mode));
}

int CompareItemColumns(TCustomItem& A, TCustomItem& B, int Column, uint32_t ClusterA, uint32_t ClusterB) {
    const bool da = A.IsDirectory(), db = B.IsDirectory();
    if (da && !db) return -1;
    if (!da && db) return 1;
    const auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (Column) {
        case 0: return three(A.GetName(), B.GetName());
        case 1: {
            // An item that is no file counts as size 0, so two folders tie in this column.
            const uint64_t sa = A.AsFile() ? A.AsFile()->Size : 0, sb = B.AsFile() ? B.AsFile()->Size : 0;
            return three(sa, sb);
        }
        case 2:
        case 6:
        case 7:
            // The date fills the high 16 bits and so outranks the time: date 0x5821 with time 0
            // sorts after date 0x5820 with time 0xBF00.
            return three((uint32_t{A.WriteDate} << 16) | A.WriteTime, (uint32_t{B.WriteDate} << 16) | B.WriteTime);
        case 3: return three(ClusterA, ClusterB);
        case 4: return three(A.Condition, B.Condition);
        case 5: {
            std::string ta, tb;
            GetFileTypeName(A.GetName(), FILE_ATTRIBUTE_NORMAL, ta);
            GetFileTypeName(B.GetName(), FILE_ATTRIBUTE_NORMAL, tb);
            return three(ta, tb);
        }
        case 8: return three(A.GetLocation(), B.GetLocation());
        // An unknown column makes items of the same kind equal; folders still come before files.
        default: return 0;
    }
}

}  // namespace rec
