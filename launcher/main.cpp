// FernlightHold: the partner launcher. A round window floats on the desktop;
// pressing its centre opens the launcher dialog.
#include <QApplication>

#include "launcher/fernlight_hold_dlg.h"
#include "launcher/screenshot_run.h"

namespace {

class CFernlightHoldApp {
public:
    // Runs the round window modally; the program ends when it closes.
    int InitInstance() {
        rec::launcher::CFernlightHoldDlg dlg;
        dlg.exec();
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The windows hide and show one another; only the round window's end ends the program.
    app.setQuitOnLastWindowClosed(false);
    int result = 0;
    if (rec::launcher::RunScreenshots(result)) return result;
    CFernlightHoldApp theApp;
    return theApp.InitInstance();
}
