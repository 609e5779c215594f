/*
 * Loads a named bitmap, makes its magenta pixels transparent, and hands it to a label, a button or
 * an image list. LoadBitmap is the common first step, and a null pixmap from it tells the callers
 * that there is nothing to assign.
 */
#include "app/views/branding_resources.h"

#include <QAbstractButton>
#include <QBitmap>
#include <QImageReader>
#include <QLabel>

#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/oem_ini.h"

namespace rec {

QPixmap LoadBitmap(const TOEMIni& Ini, const QString& Name) {
    const std::string file = Ini.ResourceFileName(Name.toStdString());
    if (file.empty()) return {};
    QImageReader reader(QString::fromStdString(file));
    const QImage image = reader.read();
    if (image.isNull()) {
        ShowErrorDialog(
            Format("Error loading resource file %s: %s", Name.toStdString(), reader.errorString().toStdString()));
        return {};
    }
    QPixmap bitmap = QPixmap::fromImage(image);
    // Only exact matches of the colour become transparent; a pixel of (254, 0, 255) stays visible.
    bitmap.setMask(bitmap.createMaskFromColor(QColor(255, 0, 255)));
    return bitmap;
}

void AssignResource(const TOEMIni& Ini, const QString& Name, QObject* Target) {
    const QPixmap bitmap = LoadBitmap(Ini, Name);
    // Checked before the target, so an unsuitable or null target is reported only when the bitmap
    // could be loaded.
    if (bitmap.isNull()) return;
    if (auto* label = qobject_cast<QLabel*>(Target)) {
        label->setPixmap(bitmap);
        label->resize(bitmap.size());
    } else if (auto* button = qobject_cast<QAbstractButton*>(Target)) {
        button->setIcon(QIcon(bitmap));
        button->setIconSize(bitmap.size());
    } else {
        const std::string cls = Target ? Target->metaObject()->className() : "nil";
        ShowErrorDialog(Format("Cannot assign resource %s to unknown class: %s", Name.toStdString(), cls));
    }
}

void AssignResource(const TOEMIni& Ini, const QString& Name, TImageList& Target) {
    const QPixmap bitmap = LoadBitmap(Ini, Name);
    if (bitmap.isNull()) return;
    Target.Images.push_back(bitmap);
}

TImageList DriveImages(const TOEMIni& Ini) {
    // The order is the image index: the kind (0 to 3) plus 4 for lost or 8 for bad. A lost CD-ROM
    // is 4 + 2 = 6.
    static const char* const names[] = {"drvremovable.bmp",     "drvfixed.bmp",       "drvcdrom.bmp",
                                        "drvnetwork.bmp",       "drvlostremovable.bmp", "drvlostfixed.bmp",
                                        "drvlostcdrom.bmp",     "drvlostnetwork.bmp",  "drvbadremovable.bmp",
                                        "drvbadfixed.bmp",      "drvbadcdrom.bmp",     "drvbadnetwork.bmp"};
    TImageList list;
    // Null pixmaps are added too, since skipping one would shift every later index.
    for (const char* name : names) list.Images.push_back(LoadBitmap(Ini, name));
    return list;
}

QIcon ImageListIcon(const TImageList& List, int Index) {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (Index < 0 || size_t(Index) >= List.Images.size() || List.Images[size_t(Index)].isNull()) return {};
    return QIcon(List.Images[size_t(Index)]);
}

}  // namespace rec
