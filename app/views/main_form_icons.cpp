/*
 * Swaps the program's own picture numbers for system image list numbers when the option asks for
 * it.
 */
#include "app/views/main_form_icons.h"

#include "engine/dialogs/main_form_services.h"
#include "foundation/byte_helpers.h"
#include "foundation/options.h"
#include "foundation/program_files.h"
#include "foundation/shell_helpers.h"

namespace rec {

int MainFormIconIndex(int Index, const TOptions& Options) {
    // An index just outside the range, such as 9 or -1, comes back unchanged even with the option
    // on.
    if (!Options.UseSystemIcons || Index < iiFile || Index > iiRecycle) return Index;
    if (Index == iiFile || Index == iiFileDeleted)
        return GetSystemIconIndex(ProgramDir() + "test.txt", FILE_ATTRIBUTE_NORMAL, true);
    return GetSystemIconIndex(ProgramDir(), FILE_ATTRIBUTE_DIRECTORY, true);
}

}  // namespace rec
