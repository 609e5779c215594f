/*
 * Builds a tool window around one list and lets the debug log title, place, show and fill it. New
 * lines go to the end and become current, so the view follows the log. The screen size is reported
 * so that the owner can work out a corner position.
 */
#include "app/views/debug_box_window.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace rec {

namespace {

QRect ScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the empty rectangle makes width and height 0.
    return screen ? screen->geometry() : QRect();
}

}  // namespace

TDebugBoxWindow::TDebugBoxWindow() : QWidget(nullptr) {
    setObjectName("DebugBox");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    ListBox->setSortingEnabled(false);
    ListBox->setUniformItemSizes(true);
    QFont small = ListBox->font();
    small.setPointSize(7);
    ListBox->setFont(small);
    layout->addWidget(ListBox);
}

void TDebugBoxWindow::SetCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }

void TDebugBoxWindow::SetBounds(int Left, int Top, int Width, int Height) {
    // For a top-level window the size excludes the title bar and frame, while the position
    // includes them.
    resize(Width, Height);
    move(Left, Top);
}

void TDebugBoxWindow::SetVisible(bool Visible) { setVisible(Visible); }

void TDebugBoxWindow::AddLine(const std::string& Line) {
    ListBox->addItem(QString::fromStdString(Line));
    // Rows count from 0, so count - 1 is the line just added; making it current scrolls it into
    // view.
    ListBox->setCurrentRow(ListBox->count() - 1);
}

int TDebugBoxWindow::ScreenWidth() const { return ScreenRect().width(); }

int TDebugBoxWindow::ScreenHeight() const { return ScreenRect().height(); }

}  // namespace rec
