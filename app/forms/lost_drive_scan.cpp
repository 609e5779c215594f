#include "app/forms/lost_drive_scan.h"

#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/translation.h"

namespace rec {

// The device scans for lost drives are not part of this build yet: the
// commands say so instead of pretending to have scanned.
bool ScanDeviceForLostDrives(TDevice&, uint64_t First, uint64_t Last, bool Quick) {
    DebugLogF(1, "ScanDeviceForLostDrives: %s scan of sectors %d..%d not available", Quick ? "quick" : "full",
              First, Last);
    MessageBox(TranslateText("The scan for lost drives is not available in this version."), "",
               MB_OK | MB_ICONINFORMATION);
    return false;
}

}  // namespace rec
