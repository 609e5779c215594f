// The one QApplication of a test program, made on first use (so that listing
// the tests needs none). Tests run with QT_QPA_PLATFORM=offscreen.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace rec::ui {

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run: widgets of static objects may outlive main's tests.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs Action on the modal window once it is up (call it just before the
// modal run starts).
inline void WhenModal(std::function<void(QWidget&)> Action) {
    QTimer::singleShot(0, [Action] {
        if (QWidget* w = QApplication::activeModalWidget()) Action(*w);
    });
}

}  // namespace rec::ui
