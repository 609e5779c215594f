/*
 * Runs the FAT choice: Execute builds the list, has ShowChoice ask, and stores the item's index in
 * FATNo.
 */
#include "engine/dialogs/fat_select_dialog.h"

#include "foundation/translation.h"

namespace rec {

TFATSelectDialog* FATSelectDialog = nullptr;

std::vector<std::string> TFATSelectDialog::Items() const {
    std::vector<std::string> items{TranslateText("no FAT (consecutive)")};
    for (int i = 1; i <= NumFATs; ++i) items.push_back("FAT " + std::to_string(i));
    return items;
}

bool TFATSelectDialog::Execute() {
    const std::vector<std::string> items = Items();
    const int chosen = ShowChoice(items, FATNo);
    // Refuses -1 and any index past the list; the at most 256 items keep the cast below in range.
    if (chosen < 0 || static_cast<size_t>(chosen) >= items.size()) return false;
    FATNo = static_cast<uint8_t>(chosen);
    return true;
}

}  // namespace rec
