// The small windows of recovery: the about box, the language chooser, the
// exit dialog (reboot or shut down where the edition asks for it) and the
// splash window with its progress bar and minimum showing time.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QRadioButton;

namespace rec {

class TTranslation;

class TAboutDialog : public QDialog {
public:
    TAboutDialog();
    // Fills the labels from the branding settings and the file version.
    void FormCreate();
    // "%s" with the version and/or " (build x)" as the branding keys say.
    static std::string VersionLine(bool ShowVersion, bool ShowBuild, const std::string& Version,
                                   const std::string& Build);
    void LabelWebsiteClick();

    QLabel* Image1;
    QLabel* Image3;
    QLabel* LabelWebsite;
    QLabel* LabelVer;
    QLabel* LabelFileVer;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
};

// One language of the chooser: the text shown and the language file's index.
struct TLanguageChoice {
    std::string Text;
    int Index = 0;
};

// The list the chooser shows, and the index of the preselected language
// (-1: none): native names when ShowNative, the display name compared with
// DefaultLanguage either way.
std::vector<TLanguageChoice> LanguageChoices(const TTranslation& Translation, bool ShowNative,
                                             const std::string& DefaultLanguage, int& Preselected);

class TLanguageDialog : public QDialog {
public:
    TLanguageDialog();
    bool Execute();
    int SelectedIndex = -1;
    QListWidget* ListBox1;
};

class TFormExitApp : public QDialog {
public:
    TFormExitApp();
    // True when the program may close: F10 (ForceClose), or OK and the
    // system's reboot or power-off command started.
    bool Execute();
    // The fixed argument vector of the chosen action.
    std::vector<std::string> Command() const;
    bool ForceClose = false;
    QRadioButton* RadioReboot;
    QRadioButton* RadioShutdown;
    // Starts a command; True when it started (tests replace it).
    std::function<bool(const std::vector<std::string>&)> Run;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

class TSplashDialog : public QWidget {
public:
    // Bitmap: the splash picture; BarColor 0x00BBGGRR.
    TSplashDialog(const QPixmap& Bitmap, uint32_t BarColor);
    void StepProgress();
    // The bar's rectangle after Step of StepCount steps (empty at 0).
    QRect BarRect() const;
    int Step = 0;
    int StepCount = 1;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QPixmap FBitmap;
    QColor FBarColor;
};

// Waits until Clock() has reached Start + MinimumMs, calling Pause between
// polls (the splash's minimum time; no messages are processed).
void WaitForSplashMinimum(uint64_t Start, uint64_t MinimumMs, const std::function<uint64_t()>& Clock,
                          const std::function<void()>& Pause);

}  // namespace rec
