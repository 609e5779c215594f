/*
 * Tests the progress window together with a real rules object, a double of the main form and a
 * clock that the test moves by hand. The tests drive the rules object and read the widgets, or act
 * on the window as a user would and read Cancelled. The fixture points the global MainForm at its
 * double and clears it again afterwards.
 */
#include "app/views/status_dialog_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "engine/dialogs/main_form_services.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

class StatusDialogWindowTest : public ::testing::Test {
protected:
    // The comma expression creates the application first, since Qt allows no widget without one.
    // Members are built in declaration order, so Rules exists before Window and is still there
    // when Window's destructor withdraws the view.
    StatusDialogWindowTest() : Rules([this] { return Now; }), Window((ui::TestApplication(), Rules)) {
        MainForm = &Form;
        Form.OnProcessMessages = [] { QApplication::processEvents(); };
    }
    ~StatusDialogWindowTest() override { MainForm = nullptr; }

    uint32_t Now = 5000;
    TMainFormDouble Form;
    TStatusDialog Rules;
    TStatusDialogWindow Window;
};

TEST_F(StatusDialogWindowTest, ShowsTheRunAndClampsTheBar) {
    Rules.Start("Searching", "Device scan", "Sector 1", "", "", true, true, true);
    Rules.Total = 100;
    Rules.Show();
    EXPECT_TRUE(Window.isVisible());
    EXPECT_EQ(Window.windowTitle(), "Searching");
    EXPECT_EQ(Window.Label1->text(), "Device scan");
    EXPECT_EQ(Window.Label2->text(), "Sector 1");
    EXPECT_FALSE(Window.ProgressBar1->isHidden());
    Rules.Advance(40);
    EXPECT_EQ(Window.ProgressBar1->value(), 40);
    Now += 500;
    Rules.Advance(100);  // 140 of 100
    EXPECT_EQ(Window.ProgressBar1->value(), 100);
    // Calls the window directly, so its own clamp is tested apart from the rules object.
    Window.SetBarPosition(250);
    EXPECT_EQ(Window.ProgressBar1->value(), 100);
    Rules.SetTexts("", "", "Sector 2", "", "");
    EXPECT_EQ(Window.windowTitle(), "Searching");
    EXPECT_EQ(Window.Label2->text(), "Sector 2");
    Rules.Close();
    EXPECT_FALSE(Window.isVisible());

    Rules.Start("Saving", "", "", "", "", false, false, false);
    // isHidden() reads the widget's own hide flag; isVisible() would be false anyway while the
    // window is closed.
    EXPECT_TRUE(Window.ProgressBar1->isHidden());
    EXPECT_TRUE(Window.Animate1->isHidden());
}

TEST_F(StatusDialogWindowTest, CancelButtonEscapeAndCloseBoxAllCancel) {
    Rules.Start("Scan", "", "", "", "", true, false, false);
    Rules.Show();
    ui::Click(Window, "CancelBtn");
    EXPECT_EQ(Rules.Cancelled, 1);
    EXPECT_TRUE(Window.isVisible());  // the operation closes it

    // Showing again sets Cancelled back to 0, so the next way of cancelling is counted by itself.
    Rules.Show();
    EXPECT_EQ(Rules.Cancelled, 0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&Window, &escape);
    EXPECT_EQ(Rules.Cancelled, 1);
    EXPECT_TRUE(Window.isVisible());

    Rules.Show();
    // Unlike the button and Escape, this hides the window at once.
    Window.close();  // the title bar's close box
    EXPECT_EQ(Rules.Cancelled, 1);
    EXPECT_FALSE(Window.isVisible());
}

TEST_F(StatusDialogWindowTest, StaysUsableWhileTheMainWindowIsOff) {
    QWidget main;
    main.show();
    ui::SetMainWindow(&main);
    Rules.Start("Scan", "", "", "", "", true, false, false);
    {
        TMainFormDisabled off;
        main.setEnabled(Form.Enabled());
        Rules.Show();
        // The window has no parent widget, so disabling main does not reach it.
        EXPECT_TRUE(Window.isEnabled());
        EXPECT_TRUE(Window.CancelBtn->isEnabled());
        ui::Click(Window, "CancelBtn");
        EXPECT_EQ(Rules.Cancelled, 1);
        Rules.Close();
    }
    EXPECT_TRUE(Form.Enabled());

    // Minimising the progress window takes the program along, and back.
    Rules.Show();
    Window.showMinimized();
    EXPECT_TRUE(main.isMinimized());
    Window.showNormal();
    EXPECT_FALSE(main.isMinimized());
    Rules.Close();
    // main is a local widget, so the global pointer must be cleared before it is destroyed.
    ui::SetMainWindow(nullptr);
}

}  // namespace
}  // namespace rec
