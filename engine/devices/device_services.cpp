#include "engine/devices/device_services.h"

#include "engine/dialogs/main_form_services.h"
#include "foundation/debug_box.h"

namespace rec {

TOptions& DeviceOptions() {
    if (MainForm && MainForm->Options) return *MainForm->Options;
    static TOptions defaults = [] {
        const int level = DebugLevel;  // building the options resets the log level
        TOptions o(nullptr);
        DebugLevel = level;
        return o;
    }();
    return defaults;
}

}  // namespace rec
