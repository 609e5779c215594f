// The launcher's bitmaps and icon, files beside the program in the "launcher"
// folder, named after their resource numbers ("bitmap129.bmp", "icon128.bmp")
// and looked up whatever their letter case.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace rec::launcher {

// Null when the file is missing or unreadable.
QImage LoadBitmap(int Id);
// The icon with its key-colour pixels made clear.
QIcon LoadIcon(int Id);

}  // namespace rec::launcher
