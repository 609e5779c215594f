/*
 * Scans a device on behalf of the main form and appends the finds to its drive list; with no form
 * or no list it logs and returns false before scanning.
 */
#include "app/forms/lost_drive_scan.h"

#include "engine/dialogs/main_form_services.h"
#include "engine/drives/drive_list.h"
#include "engine/drives/lost_drive_scan.h"
#include "foundation/debug_box.h"

namespace rec {

bool ScanDeviceForLostDrives(TDevice& Device, uint64_t First, uint64_t Last, bool Quick) {
    TDriveList* drives = MainForm ? MainForm->DriveList : nullptr;
    if (!drives) {
        DebugLog("ScanDeviceForLostDrives: no drive list to add found drives to", 1);
        return false;
    }
    const int added =
        Quick ? FindLostDrivesQuick(Device, *drives, First, Last) : FindLostDrives(Device, *drives, First, Last);
    DebugLogF(1, "ScanDeviceForLostDrives: %s scan of sectors %d..%d added %d drives", Quick ? "quick" : "full", First,
              Last, added);
    // Zero finds still count as a scan that ran, so added does not affect the result.
    return true;
}

}  // namespace rec
