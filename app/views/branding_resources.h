// The edition's named bitmaps on the program's windows: loaded from the
// "resources" folder beside the program and put on labels, buttons and image
// lists by the kind of the target.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <vector>

class QObject;

namespace rec {

class TOEMIni;

// The glyphs of a list or tree, with magenta as the clear colour.
struct TImageList {
    std::vector<QPixmap> Images;
};

// The bitmap Name of the resources folder, with its magenta pixels clear
// wherever it is shown; a null pixmap when the file does not exist (no message)
// or cannot be read (the error dialog says so).
QPixmap LoadBitmap(const TOEMIni& Ini, const QString& Name);

// Puts the bitmap on Target: a label shows it at its size, a button takes it as
// its glyph, an image list gets it added. Nothing happens without a bitmap; a
// target of any other kind is reported in the error dialog.
void AssignResource(const TOEMIni& Ini, const QString& Name, QObject* Target);
void AssignResource(const TOEMIni& Ini, const QString& Name, TImageList& Target);

// The drive pictures of the drive trees, in the order of their image indexes:
// removable, fixed, CD-ROM, network; then the same four lost, then bad. A
// picture that cannot be loaded keeps its place as a null pixmap.
TImageList DriveImages(const TOEMIni& Ini);
QIcon ImageListIcon(const TImageList& List, int Index);

}  // namespace rec
