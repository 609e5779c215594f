// The program options the sector devices and device detection read.
#pragma once

#include "foundation/options.h"

namespace rec {

// The main window's options; the defaults when there is no main window (or it
// has no options yet).
TOptions& DeviceOptions();

}  // namespace rec
