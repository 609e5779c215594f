// The one QApplication of a test program, made on first use (so that listing
// the tests needs none). Tests run with QT_QPA_PLATFORM=offscreen.
#pragma once

#include <QApplication>

namespace rec::ui {

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run: widgets of static objects may outlive main's tests.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace rec::ui
