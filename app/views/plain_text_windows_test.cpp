// Names read from a medium reach the windows as they stand: every window shows
// them as plain text, so markup in a name is never parsed and nothing it names
// is loaded. The names point an <img> at a FIFO: a window that took the name
// for markup would open it (and, without the watcher below, block for good).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/views/input_form_window.h"
#include "app/views/retry_abort_ignore_window.h"
#include "app/views/status_dialog_window.h"
#include "engine/dialogs/main_form_services.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/test_application.h"
#include "platform/ui/ui_seam.h"

namespace rec {
namespace {

// A FIFO, and a thread that notices when anything opens it for reading (it
// then opens the writing end, which also lets that reader go on with an empty
// file instead of blocking).
class TFifoWatch {
public:
    explicit TFifoWatch(const std::string& Path) : FPath(Path) {
        ::unlink(Path.c_str());
        Made = ::mkfifo(Path.c_str(), 0600) == 0;
        FThread = std::thread([this] {
            while (!FStop) {
                const int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {  // only succeeds while a reader has it open
                    ++Opened;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~TFifoWatch() {
        FStop = true;
        FThread.join();
        ::unlink(FPath.c_str());
    }
    bool Made = false;
    std::atomic<int> Opened{0};

private:
    std::string FPath;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class PlainTextWindows : public ::testing::Test {
protected:
    PlainTextWindows() : Fifo(Dir / "pipe") { ui::TestApplication(); }

    std::vector<std::string> HostileNames() const {
        const std::string fifo = Dir / "pipe";
        return {
            "<img src=" + fifo + ">",
            "<b>bold</b> <img src=\"" + fifo + "\"> &amp; more",
            "<!DOCTYPE html><html><body><img src='" + fifo + "'></body></html>",
            "<qt><img src=" + fifo + "></qt>",
            "&lt;b&gt;not bold&lt;/b&gt;",
            "<a href=\"file://" + fifo + "\">link</a>",
            "<table><tr><td background=\"" + fifo + "\">cell</td></tr></table>",
            "FOUND.000\\<img src=" + fifo + ">.TXT",
        };
    }

    // Lays out and paints a window the way showing it on screen would.
    static void Render(QWidget& W) {
        for (QLabel* label : W.findChildren<QLabel*>()) (void)label->sizeHint();
        (void)W.grab();
        QApplication::processEvents();
    }

    // Label texts and formats of a window, checked against the name.
    static void ExpectPlain(QLabel& Label, const std::string& Name) {
        EXPECT_EQ(Label.textFormat(), Qt::PlainText) << Label.objectName().toStdString();
        EXPECT_EQ(Label.text().toStdString(), Name);
    }

    test_support::TTempDir Dir;
    TFifoWatch Fifo;
};

TEST_F(PlainTextWindows, MessageBoxShowsTheNameAsItStands) {
    ASSERT_TRUE(Fifo.Made);
    for (const std::string& name : HostileNames()) {
        SCOPED_TRACE(name);
        ui::WhenModal([&](QWidget& w) {
            auto* label = w.findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            Render(w);
            ExpectPlain(*label, name);
            static_cast<QMessageBox&>(w).button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(ui::Ui().MessageBox(name, name, ui::mbOK, ui::TMsgDlgType::mtError), ui::mrOk);
    }
    EXPECT_EQ(Fifo.Opened, 0);
}

TEST_F(PlainTextWindows, ProgressWindowShowsTheNameAsItStands) {
    ASSERT_TRUE(Fifo.Made);
    TMainFormDouble form;
    MainForm = &form;
    TStatusDialog rules;
    TStatusDialogWindow window(rules);
    for (const std::string& name : HostileNames()) {
        SCOPED_TRACE(name);
        rules.Start(name, name, name, name, name, true, true, true);
        rules.Show();
        Render(window);
        EXPECT_EQ(window.windowTitle().toStdString(), name);
        for (QLabel* line : {window.Label1, window.Label2, window.Label3, window.Label4}) ExpectPlain(*line, name);
        rules.SetTexts("", "Saving " + name, "", "", "");
        Render(window);
        ExpectPlain(*window.Label1, "Saving " + name);
        window.HideWindow();
    }
    MainForm = nullptr;
    EXPECT_EQ(Fifo.Opened, 0);
}

TEST_F(PlainTextWindows, PromptWindowsShowTheNameAsItStands) {
    ASSERT_TRUE(Fifo.Made);
    TRetryAbortIgnoreWindow retry;
    TInputFormWindow input;
    for (const std::string& name : HostileNames()) {
        SCOPED_TRACE(name);
        ui::WhenModal([&](QWidget& w) {
            Render(w);
            ExpectPlain(*retry.Label1, name);
            EXPECT_EQ(w.windowTitle().toStdString(), name);
            retry.AbortBtn->click();
        });
        EXPECT_EQ(retry.Execute(name, name), TRetryAbortIgnoreDlg::Abort);

        ui::WhenModal([&](QWidget& w) {
            Render(w);
            ExpectPlain(*input.PromptLabel, name);
            input.CancelBtn->click();
        });
        int value = 512;
        EXPECT_FALSE(input.Execute(name, name, value));
    }
    EXPECT_EQ(Fifo.Opened, 0);
}

TEST_F(PlainTextWindows, ToolTipsShowTheTextAsItStands) {
    for (const std::string& name : HostileNames()) {
        QTextDocument doc;
        doc.setHtml(ui::PlainToolTip(QString::fromStdString(name)));
        EXPECT_EQ(doc.toPlainText().toStdString(), name);
    }
    EXPECT_EQ(ui::PlainToolTip(""), "");
}

// The watcher itself: a label that does take the name for markup opens the FIFO.
TEST_F(PlainTextWindows, TheWatchSeesARichLabelLoadTheFifo) {
    ASSERT_TRUE(Fifo.Made);
    QLabel rich;
    rich.setTextFormat(Qt::RichText);
    rich.setText(QString::fromStdString(HostileNames()[0]));
    (void)rich.sizeHint();
    EXPECT_GT(Fifo.Opened, 0);
}

}  // namespace
}  // namespace rec
