// recovery: the file-recovery program. Start-up in order: the debug log, the
// single-instance lock, the application object, the U3 control, the
// translation, the command line, the branding system, the disk I/O objects,
// the splash while the windows are made, the message loop, and the teardown.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/forms/command_line.h"
#include "app/forms/main_form.h"
#include "app/forms/program_windows.h"
#include "app/forms/screenshot_run.h"
#include "app/forms/single_instance.h"
#include "app/forms/small_dialogs.h"
#include "app/views/branding_resources.h"
#include "app/views/debug_box_window.h"
#include "app/views/engine_windows.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/pdisk_io.h"
#include "foundation/debug_box.h"
#include "foundation/file_version.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/program_files.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"
#include "foundation/u3_control.h"
#include "platform/os/environment.h"
#include "platform/os/temp_folder.h"
#include "platform/os/ticks.h"
#include "platform/ui/ui_seam.h"

using namespace rec;

namespace {

// The words of the command line acting on the log and the translation.
class TStartupCommands : public ICommandLineTarget {
public:
    explicit TStartupCommands(TDebugBox& Box) : FBox(Box) {}
    void ShowUsage() override { MessageBox(UsageText(), "", MB_OK); }
    void SetDebugLevel(uint8_t Level) override { DebugLevel = Level; }
    void ShowDebugBox() override { FBox.SetVisible(true); }
    void OpenLogFile(const std::string& FileName) override { FBox.OpenLogFile(FileName); }
    void SetTimeStamp() override { FBox.TimeStamp = true; }
    void SetTranslTest() override {
        // Translation is null when its object could not be made; the word then has no effect.
        if (Translation) Translation->TranslTestMode = true;
    }

private:
    TDebugBox& FBox;
};

// Qt ends the process when it cannot reach the display; say so in one line
// and end with a failure status instead of an abort.
bool gStartingGui = false;
// Has two modes. Outside the opening of the display it prints messages other than debug ones;
// while the display is being opened it drops everything but a fatal message, which ends the
// process.
void StartupMessages(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (!gStartingGui) {
        if (Type != QtDebugMsg) std::fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
        return;
    }
    // While the display is being opened only the outcome is told, in one line.
    if (Type == QtFatalMsg) {
        const char* display = std::getenv("WAYLAND_DISPLAY");
        // An empty variable counts as not set, so DISPLAY is named when WAYLAND_DISPLAY is missing
        // or empty.
        if (!display || !*display) display = std::getenv("DISPLAY");
        std::fprintf(stderr, "recovery: cannot open the display %s\n", display ? display : "");
        std::fflush(stderr);
        // Returning from a fatal message would let Qt abort the process. _exit leaves at once,
        // without destructors or the flushing of streams, hence the fflush before it.
        _exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before QApplication is made, since Qt does not return from its constructor without a
    // display.
    if (!os::HasDisplay()) {
        std::fprintf(stderr, "recovery: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)\n");
        return 1;
    }
    TFileVersion version;
    version.ReadFromFile("/proc/self/exe");
    FileVersion = &version;

    auto box = std::make_unique<TDebugBox>();
    DebugBoxInstance = box.get();
    // The level until the command line is read, which may set another.
    DebugLevel = 3;
    box->OpenLogFile("kvd_session_log.txt");
    DebugLogTime("Recovery: Debug file created", 1);

    DebugLog("Recovery: checking multiples instances of program", 1);
    TInstanceLock instance;
    // The answer is used further down, because the message box for a second copy needs the
    // application object.
    const bool first = instance.Acquire(InstanceLockPath("kvd_instance"));

    DebugLog("Recovery: Application.Initialize", 1);
    qInstallMessageHandler(StartupMessages);
    gStartingGui = true;
    // QApplication takes argc by reference and removes the arguments it handles itself, so the
    // words collected below are those left for the program.
    QApplication app(argc, argv);
    gStartingGui = false;
    qInstallMessageHandler(nullptr);
    box->SetWindow(std::make_unique<TDebugBoxWindow>());
    TEngineWindows engineWindows;

    // If the lock itself failed, nothing is known about another copy, and the program goes on as
    // if it were the first.
    if (!first && !instance.Failed()) {
        if (!ActivateRunningInstance(InstanceSocketName("kvd_instance"))) {
            // The running copy has no window yet: name it from the branding file alone.
            TOEMIni ini(ProgramDir());
            ini.ReadSettings();
            MessageBox(FormatUntrusted("%s is already running!", "%s is already running!", ini.productnamelong), "",
                       MB_OK | MB_ICONINFORMATION);
        }
        // box is destroyed on return, so the global pointer to it is cleared first.
        DebugBoxInstance = nullptr;
        return 0;
    }

    DebugLog("Recovery: Creating U3 application control", 1);
    TAppControl appControl;
    appControl.Create("QWN_KVD", true);

    DebugLog("Recovery: Creating ttranslation instance", 1);
    std::unique_ptr<TTranslation> translation;
    try {
        translation = std::make_unique<TTranslation>();
    } catch (...) {
    }
    Translation = translation.get();
    // The hook reads the global at each call, so it gives an empty string when there is no
    // translation.
    SetLangAbbrevHook([] { return Translation ? Translation->GetLangAbbrev() : std::string(); });

    std::vector<std::string> words(argv + 1, argv + argc);
    DebugLogF(1, "Recovery: Checking command line parameters (%d params)", words.size());
    TStartupCommands commands(*box);
    // Has to come after the log and the translation are set up, because the command words act on
    // both.
    ApplyCommandLine(words, commands);

    try {
        // The edition library shows its errors through the program's message boxes.
        if (!InitOEMSystem(ProgramDir(), &HostApplication())) {
            DebugLogTime("Recovery: FATAL ERROR: InitOEMSystem failed- program halt.", 1);
            std::fprintf(stderr, "recovery: the branding settings beside the program could not be read\n");
            return 1;
        }
        if (OEMIni->ReadBool("main", "enableDebugBox", false)) box->SetVisible(true);
    } catch (const std::exception& e) {
        DebugLog(ExceptionText("Recovery: InitOEMSystem ", e), 1);
    }
    if (Translation && OEMIni) Translation->SetSettings(OEMIni);

    // Declared outside the try block so that the objects last until main returns. Each global is
    // set as soon as its object exists: if TPDiskIO throws, LDiskIO is already in place and
    // start-up continues.
    std::unique_ptr<TLDiskIO> ldisk;
    std::unique_ptr<TPDiskIO> pdisk;
    try {
        ldisk = std::make_unique<TLDiskIO>();
        LDiskIO = ldisk.get();
        pdisk = std::make_unique<TPDiskIO>();
        PDiskIO = pdisk.get();
    } catch (const std::exception& e) {
        DebugLog(ExceptionText("Recovery: ", e), 1);
    }

    DebugLog("Recovery: creating/showing splash screen", 1);
    std::unique_ptr<TProgramWindows> windows;
    {
        // The enclosing block limits the life of the splash: it is destroyed before the main
        // window is shown.
        const QPixmap splashBitmap = OEMIni ? LoadBitmap(*OEMIni, "splash.bmp") : QPixmap();
        const uint32_t barColor =
            uint32_t(OEMIni ? OEMIni->ReadInteger("main", "splashProgressBarColor", 0xFFFFFF) : 0xFFFFFF);
        TSplashDialog splash(splashBitmap, barColor);
        const uint64_t shown = os::GetTickCount();
        splash.show();
        // The message loop is not running yet, so pending events are handled here to get the
        // splash drawn before the slow making of the windows.
        QApplication::processEvents();
        DebugLogTime("Recovery: creating all forms", 1);
        QApplication::setApplicationName("recovery");
        windows = std::make_unique<TProgramWindows>();
        // With the environment variable set there is no minimum, so a screenshot run need not wait
        // for the splash.
        const uint64_t minimum = std::getenv("RECOVERY_SCREENSHOT") ? 0 : 5000;
        WaitForSplashMinimum(shown, minimum, [] { return os::GetTickCount(); },
                             [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    }

    // Borrowed: windows owns the form and destroys it at windows.reset() below.
    TMainForm* mainForm = windows->MainForm.get();
    TInstanceServer server([mainForm] {
        mainForm->showNormal();
        mainForm->raise();
        mainForm->activateWindow();
    });
    // This is the name a second copy uses to reach the running one. Listening starts once the main
    // window exists; a copy started earlier gets no answer and shows its message box instead.
    server.Listen(InstanceSocketName("kvd_instance"));

    DebugLog("Recovery: Application.Run", 1);
    mainForm->show();
    StartScreenshotRun(*mainForm);
    const int result = app.exec();

    DebugLog("Recovery: DoneOEMSystem", 1);
    // The windows go first, while the branding system, the translation and the disk objects they
    // may use still exist.
    windows.reset();
    DoneOEMSystem();
    DebugLog("Recovery: free remaining instances", 1);
    // The hook and the global are cleared before the translation is freed, so neither can lead to
    // a destroyed object.
    SetLangAbbrevHook(nullptr);
    Translation = nullptr;
    translation.reset();
    // Just the globals are cleared here; the disk objects themselves are freed when main returns,
    // pdisk before ldisk.
    LDiskIO = nullptr;
    PDiskIO = nullptr;
    os::RemovePrivateTempFolder();
    // box was made before app and so outlives it. Its window is dropped here, while the
    // application object still exists.
    box->SetWindow(nullptr);
    DebugBoxInstance = nullptr;
    FileVersion = nullptr;
    return result;
}
