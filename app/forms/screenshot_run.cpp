/*
 * Drives the main window from environment variables and turns the outcome into a picture and an
 * exit status. StartScreenshotRun only schedules the work; a one-shot timer later opens the image,
 * walks to the folder with SelectFolderPath, checks the rows and grabs the window. The flag ok
 * runs through these steps: a failure skips the later checks but not the picture.
 */
#include "app/forms/screenshot_run.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "app/forms/main_form.h"

namespace rec {

bool SelectFolderPath(TMainForm& Form, const std::string& Path) {
    auto* node = dynamic_cast<TQtTreeItem*>(Form.RootNode);
    if (!node) return false;
    size_t start = 0;
    while (start < Path.size()) {
        // For "DOCS/SUB" the first pass takes characters 0 to 3 and moves start to 5; the second
        // finds no slash, ends at 8 and moves start to 9, which stops the loop. Empty pieces are
        // skipped, so an empty path selects Root itself.
        size_t end = Path.find('/', start);
        if (end == std::string::npos) end = Path.size();
        const QString name = QString::fromStdString(Path.substr(start, end - start));
        start = end + 1;
        if (name.isEmpty()) continue;
        node->setExpanded(true);
        TQtTreeItem* next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (node->child(i)->text(0) == name) next = TQtTreeView::ItemOf(node->child(i));
        if (!next) return false;
        node = next;
    }
    Form.SelectFolderNode(node);
    return true;
}

void StartScreenshotRun(TMainForm& Form) {
    const char* png = std::getenv("RECOVERY_SCREENSHOT");
    if (!png || !*png) return;
    // Copied because the lambda runs after this function has returned, and getenv's buffer is not
    // ours to keep.
    const std::string target = png;
    QTimer::singleShot(200, &Form, [&Form, target] {
        bool ok = true;
        if (const char* image = std::getenv("RECOVERY_SCREENSHOT_IMAGE"); image && *image) {
            ok = Form.OpenImageFile(image, false);
            const char* folder = std::getenv("RECOVERY_SCREENSHOT_FOLDER");
            if (ok && folder && *folder) ok = SelectFolderPath(Form, folder);
        }
        // What the window shows: the content list holds each name asked for.
        if (const char* rows = std::getenv("RECOVERY_SCREENSHOT_ROWS"); ok && rows && *rows) {
            const QStringList wanted = QString::fromUtf8(rows).split('|', Qt::SkipEmptyParts);
            for (const QString& name : wanted)
                if (Form.TreeRightWidget->findItems(name, Qt::MatchExactly, 0).isEmpty()) {
                    std::fprintf(stderr, "recovery: the content list has no row %s\n", name.toUtf8().constData());
                    ok = false;
                }
        }
        Form.resize(1000, 640);
        // Lets the resize and the pending layout and paint events take effect before the window is
        // grabbed.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        // The save stands before ok in the condition so that the picture is written even after a
        // failed step.
        ok = Form.grab().save(QString::fromStdString(target), "PNG") && ok;
        if (!ok) std::fprintf(stderr, "recovery: the screenshot run failed\n");
        QApplication::exit(ok ? 0 : 1);
    });
}

}  // namespace rec
