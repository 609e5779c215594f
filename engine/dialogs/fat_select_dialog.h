// The choice where the clusters of a FAT file come from when its chain does
// not check out: one of the FAT copies, or none (clusters one after another
// from the first). FATNo 0 is "no FAT", n is FAT copy n.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

class TFATSelectDialog {
public:
    virtual ~TFATSelectDialog() = default;

    // The list: the translated "no FAT (consecutive)", then "FAT 1" to "FAT n",
    // so that item n stands for FATNo n.
    std::vector<std::string> Items() const;
    // Shows the list with item FATNo chosen; on OK FATNo becomes the chosen
    // item and the result is True, on Cancel FATNo stays.
    bool Execute();

    uint8_t FATNo = 0;
    uint8_t NumFATs = 0;

protected:
    // The window: the chosen item's index on OK, -1 on Cancel.
    virtual int ShowChoice(const std::vector<std::string>& Items, int Selected) = 0;
};

// Registered by the application (or a test); null until then.
extern TFATSelectDialog* FATSelectDialog;

}  // namespace rec
