// Draws the default edition's named bitmaps from the desktop's icon theme.
//
// usage: draw_resources LIST OUTDIR [THEMEDIR...]
// LIST holds one file name a line. Each name maps to a freedesktop icon name,
// with an optional emblem (deleted, found, damaged, unknown); the icon is taken
// from the first theme folder that holds it, scaled to the picture's size and
// written as a 24-bit BMP. Glyphs (small pictures for buttons, menus and lists)
// keep a magenta background, the colour the program's image lists treat as
// clear. The larger pictures (splash, wizard pages, logo) get a soft gradient
// with the icon laid on it. A name the theme lacks is drawn as a plain tile, so
// the program always finds every picture it names.
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// In a finished glyph this exact value stands for background alone: OnKeyColour writes it where
// the icon is mostly transparent and shifts any blended pixel that happens to equal it.
const QColor KeyColour(255, 0, 255);

// The mark laid over an icon's lower right corner. DrawEmblem tests the values one by one and
// treats whatever is left as Unknown, so a value added here shows a question mark until it gets a
// branch there.
enum class Emblem { None, Deleted, Found, Damaged, Unknown };

// One row of the table. A null Icon means there is no icon to look up: DrawIcon then leaves its
// canvas clear and DrawLarge stops after the gradient. Mark defaults to None so that a row can
// give the icon alone.
struct Picture {
    const char* Icon;
    Emblem Mark = Emblem::None;
};

// The one table from a picture's name to the icon it shows.
const std::map<std::string, Picture>& PictureTable() {
    // Built on the first call and kept until the program ends, so the reference and iterators into
    // it stay valid. Keys are matched exactly, letter case included: "buttonAbout.bmp" is found
    // only with its capital A.
    static const std::map<std::string, Picture> table = {
        // tool bar of the main window
        {"buttonopendrive.bmp", {"drive-harddisk"}},
        {"buttonsaveto.bmp", {"document-save"}},
        {"buttonfind.bmp", {"system-search"}},
        {"buttonfindlostdata.bmp", {"folder-saved-search"}},
        {"buttonhelp.bmp", {"help-browser"}},
        {"buttonview.bmp", {"document-print-preview"}},
        {"buttonAbout.bmp", {"help-about"}},
        {"buttonparentdir.bmp", {"go-up"}},
        {"buttonwipe.bmp", {"edit-delete"}},
        {"buttonwizard.bmp", {"system-run"}},
        {"buttonexit.bmp", {"application-exit"}},
        // buttons of the dialogs
        {"btncancel.bmp", {"process-stop"}},
        {"btnok.bmp", {"emblem-default"}},
        {"btnhelp.bmp", {"help-browser"}},
        {"btnquickscan.bmp", {"system-search"}},
        {"btnfullscan.bmp", {"edit-find-replace"}},
        {"btnscanoptions.bmp", {"preferences-system"}},
        {"btnfindoptions.bmp", {"preferences-system"}},
        {"btnupdate.bmp", {"software-update-available"}},
        // drives in the trees
        {"drvfixed.bmp", {"drive-harddisk"}},
        {"drvremovable.bmp", {"drive-removable-media"}},
        {"drvcdrom.bmp", {"media-optical"}},
        {"drvnetwork.bmp", {"network-server"}},
        {"drvbadfixed.bmp", {"drive-harddisk", Emblem::Damaged}},
        {"drvbadremovable.bmp", {"drive-removable-media", Emblem::Damaged}},
        {"drvbadcdrom.bmp", {"media-optical", Emblem::Damaged}},
        {"drvbadnetwork.bmp", {"network-server", Emblem::Damaged}},
        {"drvlostfixed.bmp", {"drive-harddisk", Emblem::Found}},
        {"drvlostremovable.bmp", {"drive-removable-media", Emblem::Found}},
        {"drvlostcdrom.bmp", {"media-optical", Emblem::Found}},
        {"drvlostnetwork.bmp", {"network-server", Emblem::Found}},
        {"drvdlgstatus.bmp", {"computer"}},
        {"findlostdrive.bmp", {"drive-harddisk", Emblem::Found}},
        {"findcorruptdrive.bmp", {"drive-harddisk", Emblem::Damaged}},
        // files and folders of the content list, large and small
        {"lgfile.bmp", {"text-x-generic"}},
        {"lgfiledel.bmp", {"text-x-generic", Emblem::Deleted}},
        {"lgfilefound.bmp", {"text-x-generic", Emblem::Found}},
        {"lgfolder.bmp", {"folder"}},
        {"lgfolderdel.bmp", {"folder", Emblem::Deleted}},
        {"lgfolderfound.bmp", {"folder", Emblem::Found}},
        {"lgfolderopen.bmp", {"folder-open"}},
        {"lgfolderopendel.bmp", {"folder-open", Emblem::Deleted}},
        {"lgrecycle.bmp", {"user-trash-full"}},
        {"smfile.bmp", {"text-x-generic"}},
        {"smfiledel.bmp", {"text-x-generic", Emblem::Deleted}},
        {"smfilefound.bmp", {"text-x-generic", Emblem::Found}},
        {"smfolder.bmp", {"folder"}},
        {"smfolderdel.bmp", {"folder", Emblem::Deleted}},
        {"smfolderfound.bmp", {"folder", Emblem::Found}},
        {"smfolderopen.bmp", {"folder-open"}},
        {"smfolderopendel.bmp", {"folder-open", Emblem::Deleted}},
        {"smrecycle.bmp", {"user-trash-full"}},
        // menu items
        {"meditinvertsel.bmp", {"edit-select-all", Emblem::Unknown}},
        {"meditselectall.bmp", {"edit-select-all"}},
        {"mfullscan.bmp", {"edit-find-replace"}},
        {"mhelplaunchwizard.bmp", {"system-run"}},
        {"mhelptopics.bmp", {"help-contents"}},
        {"mhelpwebsite.bmp", {"web-browser"}},
        {"minfodrive.bmp", {"drive-harddisk"}},
        {"minfosystem.bmp", {"computer"}},
        {"mobjexit.bmp", {"application-exit"}},
        {"mobjfindfiles.bmp", {"edit-find"}},
        {"mobjopendrive.bmp", {"drive-harddisk"}},
        {"mobjoptions.bmp", {"preferences-system"}},
        {"mobjprintfilelist.bmp", {"document-print"}},
        {"mobjproperties.bmp", {"document-properties"}},
        {"mobjrename.bmp", {"accessories-text-editor"}},
        {"mobjsaveandview.bmp", {"document-open"}},
        {"mobjsavefilelist.bmp", {"document-save-as"}},
        {"mobjsaveto.bmp", {"document-save"}},
        {"mobjviewasfile.bmp", {"text-x-preview"}},
        {"mobjviewashex.bmp", {"application-x-executable"}},
        {"mobjviewastext.bmp", {"text-x-generic"}},
        {"mopenimagefile.bmp", {"media-optical"}},
        {"mquickscan.bmp", {"system-search"}},
        {"mrescanlocaldrives.bmp", {"view-refresh"}},
        {"msavetoimagefile.bmp", {"media-removable"}},
        {"mtoolsfindlostdata.bmp", {"folder-saved-search"}},
        {"mviewarrangeitems.bmp", {"view-sort-ascending"}},
        {"mviewdetails.bmp", {"format-justify-fill"}},
        {"mviewlargeicons.bmp", {"folder"}},
        {"mviewlist.bmp", {"format-justify-left"}},
        {"mviewsmallicons.bmp", {"text-x-generic"}},
        // options pages and system information
        {"optdisplay.bmp", {"preferences-desktop-display"}},
        {"optdrvaccess.bmp", {"drive-harddisk"}},
        {"optfiles.bmp", {"folder-documents"}},
        {"optscan.bmp", {"system-search"}},
        {"sysinfodrives.bmp", {"drive-harddisk"}},
        {"sysinfoenv.bmp", {"preferences-system"}},
        {"sysinfohardware.bmp", {"computer"}},
        {"sysinfosoftware.bmp", {"application-x-addon"}},
        // wizard
        {"wzdanotherdrive.bmp", {"drive-removable-media"}},
        {"wzdarrow.bmp", {"go-next"}},
        {"wzdarrow2.bmp", {"media-playback-start"}},
        {"wzddrivenotlisted.bmp", {"drive-harddisk", Emblem::Unknown}},
        {"wzdfindfiles.bmp", {"system-search"}},
        {"wzdfindlostdrives.bmp", {"drive-harddisk", Emblem::Found}},
        {"wzdsavefiles.bmp", {"document-save"}},
        {"wzdtime.bmp", {"appointment-soon"}},
        {"wzdwrongformat.bmp", {"dialog-warning"}},
        // large pictures
        {"icon.bmp", {"drive-harddisk", Emblem::Found}},
        {"logosmall.bmp", {"drive-harddisk", Emblem::Found}},
        {"splash.bmp", {"drive-harddisk", Emblem::Found}},
        {"wizardwelcome.bmp", {"drive-harddisk", Emblem::Found}},
        {"wizardfinish.bmp", {"document-save"}},
        {"wizardback.bmp", {"folder-saved-search"}},
        {"mainbackground.bmp", {nullptr}},
        {"languagedlgback.bmp", {"preferences-desktop-locale"}},
    };
    return table;
}

// The picture's size in pixels, chosen by prefix or full name; the first test that matches wins,
// so order matters. The "m" test also takes "mainbackground.bmp", which is why Draw has to tell
// that name apart from the 16-pixel menu glyphs.
QSize SizeOf(const std::string& name) {
    if (name.rfind("sm", 0) == 0 || name.rfind("m", 0) == 0) return {16, 16};
    // the drive trees' pictures, for their 18-pixel lines
    if (name.rfind("drv", 0) == 0 && name != "drvdlgstatus.bmp") return {16, 16};
    // The large pictures are matched by full name. Those beginning with "wizard" do not meet the
    // "wzd" prefix test below, so "wizardback.bmp" is 500 by 60 while "wzdarrow.bmp" is 48 by 48.
    if (name == "wizardwelcome.bmp" || name == "wizardfinish.bmp") return {164, 314};
    if (name == "wizardback.bmp") return {500, 60};
    if (name == "logosmall.bmp") return {150, 50};
    if (name == "splash.bmp") return {400, 250};
    if (name.rfind("wzd", 0) == 0) return {48, 48};
    // What is left, such as "buttonhelp.bmp", "btnok.bmp", "lgfile.bmp" and "icon.bmp", is a
    // 32-pixel square and therefore counts as a glyph.
    return {32, 32};
}

// Decides which way Draw goes. Squares of 16, 32 and 48 pass; 150 by 50 and 500 by 60 fail on
// their width, 164 by 314 on both sides.
bool IsGlyph(QSize size) { return size.width() <= 48 && size.height() <= 48 && size.width() == size.height(); }

// Finds an icon's picture in the theme folders: the colour version in the
// smallest size folder at least as large as asked, else the largest one there is.
class IconTheme {
public:
    // Records paths only; an image file is first read in Load. The roots are walked in the order
    // given and their sizes are merged: if the first root has an icon at 48 and the second at 32
    // and 48, the first root's file serves 48 and the second's serves 32.
    explicit IconTheme(const QStringList& roots) {
        for (const QString& root : roots) {
            QDirIterator it(root, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // Only the last suffix is dropped, so "folder.png" gives "folder", and a name such
                // as "go-up.symbolic.png" still contains the word tested below.
                const QString base = it.fileInfo().completeBaseName();
                if (base.contains("symbolic")) continue;
                const int px = FolderSize(path);
                // Files outside a folder named by size have no key for the inner map and are left
                // out.
                if (px <= 0) continue;
                auto& sizes = Files[base.toStdString()];
                // The first path found for a size stays, which gives earlier roots precedence.
                // Within one root the iterator promises no order, so two files of the same name
                // and size in different folders may be taken either way round.
                if (!sizes.count(px)) sizes[px] = path;
            }
        }
    }

    // Gives a null image when the icon is not known or its file cannot be decoded; the callers
    // test for that. The result keeps the file's own size, so they also have to scale it.
    QImage Load(const std::string& icon, int wanted) const {
        const auto found = Files.find(icon);
        if (found == Files.end()) return {};
        const auto& sizes = found->second;
        // With sizes 16, 24 and 48, a wish for 32 finds 48, and a wish for 64 finds the end and
        // steps back to 48. Stepping back needs at least one entry, which holds because the
        // constructor creates the inner map only when it is about to add a path.
        auto pick = sizes.lower_bound(wanted);
        if (pick == sizes.end()) pick = std::prev(sizes.end());
        QImage image(pick->second);
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

private:
    // "…/48x48/places/folder.png" -> 48
    static int FolderSize(const QString& path) {
        // The first part of the path that reads as number, x, number decides, and its width is
        // returned. "text-x-generic.png" is passed over because "te" is no number, and "48x48@2"
        // because "48@2" is none.
        for (const QString& part : path.split('/')) {
            const int x = part.indexOf('x');
            if (x <= 0) continue;
            bool okW = false, okH = false;
            const int w = part.left(x).toInt(&okW);
            part.mid(x + 1).toInt(&okH);
            if (okW && okH) return w;
        }
        return 0;
    }

    // Icon name to pixel size to file path. Load relies on the inner map being sorted by size and
    // never empty.
    std::map<std::string, std::map<int, QString>> Files;
};

// Paints the mark inside area on the painter the caller has open, so it must run after the icon is
// drawn or the icon would cover it. It changes the painter's pen and brush and does not restore
// them.
void DrawEmblem(QPainter& p, const QRect& area, Emblem mark, const IconTheme& theme) {
    if (mark == Emblem::None) return;
    // Nine sixteenths of the width: 9 pixels on a 16-pixel icon, 18 on 32, 27 on 48, and never
    // below 6.
    const int side = std::max(6, area.width() * 9 / 16);
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. For a 16-pixel area
    // and a side of 9 the box starts at 15 - 9 + 1 = 7 and covers pixels 7 to 15.
    const QRect box(area.right() - side + 1, area.bottom() - side + 1, side, side);
    const char* icon = mark == Emblem::Deleted ? "edit-delete"
                       : mark == Emblem::Found ? "edit-find"
                       : mark == Emblem::Damaged ? "dialog-error"
                                                 : "dialog-question";
    QImage picture = theme.Load(icon, side);
    if (mark == Emblem::Deleted) {
        // A red cross reads as "deleted" at every size, unlike a small bin.
        QPen pen(QColor(200, 20, 20), std::max(2, side / 4), Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // The inset leaves room for the round pen caps. With a side of 18 the pen is 4 wide and
        // reaches 2 pixels past each end, while the inset is 3.
        const QRect c = box.adjusted(side / 6, side / 6, -side / 6, -side / 6);
        p.drawLine(c.topLeft(), c.bottomRight());
        p.drawLine(c.topRight(), c.bottomLeft());
        return;
    }
    if (!picture.isNull()) {
        p.drawImage(box, picture.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        // Without a theme icon the mark becomes a plain dot: blue for Found, red for Damaged and
        // for Unknown alike.
        p.setBrush(mark == Emblem::Found ? QColor(40, 110, 200) : QColor(200, 20, 20));
        p.setPen(Qt::NoPen);
        p.drawEllipse(box);
    }
}

// Gives a square picture on a transparent ground; the caller supplies what lies behind it, either
// the key colour or a gradient. The mark is painted even when the icon itself is missing.
QImage DrawIcon(const Picture& pic, int side, const IconTheme& theme) {
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the uncovered parts would show
    // random content.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QImage icon = pic.Icon ? theme.Load(pic.Icon, side) : QImage();
    if (!icon.isNull()) {
        p.drawImage(QRect(0, 0, side, side), icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else if (pic.Icon) {
        // The theme lacks this icon: a plain tile keeps the program working.
        p.setBrush(QColor(90, 120, 170));
        p.setPen(QColor(50, 70, 110));
        // The outline is one pixel wide and centred on 1.5, so it fills pixel 1 exactly and stays
        // sharp under antialiasing. On a 16-pixel icon the tile runs from 1.5 to 14.5.
        p.drawRoundedRect(QRectF(1.5, 1.5, side - 3, side - 3), side / 6.0, side / 6.0);
    }
    DrawEmblem(p, QRect(0, 0, side, side), pic.Mark, theme);
    return out;
}

// A glyph on the key colour: pixels mostly transparent become the key colour,
// the others are laid on the light grey of a dialog so their edges stay clean.
QImage OnKeyColour(const QImage& icon) {
    QImage out(icon.size(), QImage::Format_RGB888);
    const QColor face(239, 239, 239);
    // Plain ARGB32 is needed here: in the premultiplied format the colours are already scaled by
    // alpha, and mix would scale them a second time and darken the edges.
    const QImage src = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            const QRgb px = src.pixel(x, y);
            const int a = qAlpha(px);
            // A key colour knows only clear or solid, so alpha is cut at 96 of 255: a pixel at 95
            // becomes background, one at 96 is blended and kept.
            if (a < 96) {
                out.setPixelColor(x, y, KeyColour);
                continue;
            }
            // The two weights add up to 255, so the result stays within 0 to 255. Black at alpha
            // 128 over 239 gives (0 * 128 + 239 * 127) / 255 = 119.
            auto mix = [a](int c, int back) { return (c * a + back * (255 - a)) / 255; };
            QColor c(mix(qRed(px), face.red()), mix(qGreen(px), face.green()), mix(qBlue(px), face.blue()));
            if (c == KeyColour) c.setBlue(254);  // never the key colour by chance
            out.setPixelColor(x, y, c);
        }
    }
    return out;
}

// Paints the gradient over the whole picture and then places the icon by the picture's shape:
// upper middle when tall, right end when more than twice as wide as high, else centred.
QImage DrawLarge(const std::string& name, const Picture& pic, QSize size, const IconTheme& theme) {
    QImage out(size, QImage::Format_RGB888);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool tall = size.height() > size.width();
    // A tall picture shades straight down; the others shade from the top left to the bottom right
    // corner.
    QLinearGradient g(0, 0, tall ? 0 : size.width(), tall ? size.height() : size.height());
    if (name == "mainbackground.bmp" || name == "languagedlgback.bmp") {
        g.setColorAt(0, QColor(250, 250, 252));
        g.setColorAt(1, QColor(232, 236, 244));
    } else {
        g.setColorAt(0, QColor(38, 78, 138));
        g.setColorAt(1, QColor(96, 150, 210));
    }
    p.fillRect(out.rect(), g);
    if (!pic.Icon) return out;
    // Half of the shorter side when tall, seven tenths otherwise: 82 for 164 by 314, 42 for 500 by
    // 60, 175 for 400 by 250.
    const int side = std::min(size.width(), size.height()) * (tall ? 5 : 7) / 10;
    QPoint at;
    if (tall) {
        at = QPoint((size.width() - side) / 2, size.height() / 5);
    } else if (size.width() > 2 * size.height()) {
        // Leaves the same gap at the right as above and below. For 500 by 60 the gap is (60 - 42)
        // / 2 = 9, so the icon starts at x = 500 - 42 - 9 = 449 and y = 9.
        at = QPoint(size.width() - side - (size.height() - side) / 2, (size.height() - side) / 2);
    } else {
        at = QPoint((size.width() - side) / 2, (size.height() - side) / 2);
    }
    p.drawImage(at, DrawIcon(pic, side, theme));
    return out;
}

// Gives no value for a name the table lacks when its size is that of a glyph. A new large size in
// SizeOf needs a row in the table too, or the picture comes out as a bare gradient without any
// message.
std::optional<QImage> Draw(const std::string& name, const IconTheme& theme) {
    const auto& table = PictureTable();
    const auto it = table.find(name);
    const Picture pic = it == table.end() ? Picture{nullptr} : it->second;
    const QSize size = SizeOf(name);
    // "mainbackground.bmp" is 16 by 16 by its first letter but has no icon, so as a glyph it would
    // be solid key colour; the test by name sends it to the gradient instead.
    if (IsGlyph(size) && name != "mainbackground.bmp") {
        if (it == table.end()) {
            std::fprintf(stderr, "draw_resources: no picture for %s\n", name.c_str());
            return std::nullopt;
        }
        return OnKeyColour(DrawIcon(pic, size.width(), theme));
    }
    return DrawLarge(name, pic, size, theme);
}

}  // namespace

// Exit codes: 0 when each listed picture was written, 1 when the list could not be read or at
// least one picture failed, 2 for missing arguments. One failed name does not stop the rest.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: draw_resources LIST OUTDIR [THEMEDIR...]\n");
        return 2;
    }
    // Has to be set before the QGuiApplication, which picks its platform plugin when constructed.
    // With the offscreen plugin no display is needed, for instance on a build machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList roots;
    for (int i = 3; i < argc; ++i) roots << QString::fromLocal8Bit(argv[i]);
    // Order counts: where both folders hold an icon at the same size, the first one's file is
    // used.
    if (roots.isEmpty()) roots << "/usr/share/icons/Adwaita" << "/usr/share/icons/hicolor";
    const IconTheme theme(roots);

    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "draw_resources: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    // The result is not looked at here; if the folder cannot be made, the saves below fail and are
    // counted.
    QDir().mkpath(outDir);
    int failures = 0;
    QTextStream in(&list);
    while (!in.atEnd()) {
        // Trimming also removes a carriage return. The name then serves both as the table's key
        // and as the file name in the output folder.
        const QString line = in.readLine().trimmed();
        if (line.isEmpty()) continue;
        const auto image = Draw(line.toStdString(), theme);
        // A name Draw does not know fails here without a save, so it gets two messages: the one
        // from Draw and the one below.
        if (!image || !image->save(outDir + "/" + line, "BMP")) {
            std::fprintf(stderr, "draw_resources: cannot write %s\n", qPrintable(line));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
