/*
 * Reads a numbered picture from disk at each call, with no cache in between. A file that isn't
 * found gives a null image, which LoadIcon answers with an empty icon before it builds any mask.
 */
#include "launcher/launcher_bitmaps.h"

#include <QBitmap>
#include <string>

#include "foundation/program_files.h"
#include "launcher/window_shape.h"

namespace rec::launcher {

namespace {

QImage LoadNamed(const std::string& Name) {
    const std::string path = FindFileNoCase(ProgramDir(), "launcher/" + Name);
    if (path.empty()) return {};
    return QImage(QString::fromStdString(path));
}

}  // namespace

QImage LoadBitmap(int Id) { return LoadNamed("bitmap" + std::to_string(Id) + ".bmp"); }

QIcon LoadIcon(int Id) {
    const QImage image = LoadNamed("icon" + std::to_string(Id) + ".bmp");
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(pixmap.createMaskFromColor(QColor(kKeyColour)));
    return QIcon(pixmap);
}

}  // namespace rec::launcher
