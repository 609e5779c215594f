/*
 * Runs the question once for each way of leaving it and checks the answer that comes back. The
 * actions are stored in a table and called from inside the modal run, where the texts on show are
 * also copied for checking afterwards.
 */
#include "app/views/retry_abort_ignore_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(RetryAbortIgnoreWindow, EachWayOutGivesItsAnswer) {
    ui::TestApplication();
    TRetryAbortIgnoreWindow window;
    ui::TScriptedUserInterface script;
    using Action = ui::TScriptedUserInterface::TModalAction;
    // Builds an action for later use. It captures the name pointer by value, since the parameter
    // is gone by the time the action runs; the string literals passed in live on.
    auto click = [](const char* Name) -> Action { return [Name](QDialog& d) { ui::Click(d, Name); }; };
    struct Case {
        const char* Way;
        Action Do;
        int Result;
    } cases[] = {
        {"Retry", click("RetryBtn"), TRetryAbortIgnoreDlg::Retry},
        {"Ignore", click("IgnoreBtn"), TRetryAbortIgnoreDlg::Ignore},
        {"Abort", click("AbortBtn"), TRetryAbortIgnoreDlg::Abort},
        {"Ignore all", click("IgnoreAllBtn"), TRetryAbortIgnoreDlg::IgnoreAll},
        {"Retry all", click("RetryAllBtn"), TRetryAbortIgnoreDlg::RetryAll},
        {"close box", [](QDialog& d) { d.close(); }, TRetryAbortIgnoreDlg::Retry},
        {"Escape",
         [](QDialog& d) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // sendEvent delivers the key before it returns, so a local event object is enough.
             QApplication::sendEvent(&d, &escape);
         },
         TRetryAbortIgnoreDlg::Abort},
    };
    for (const Case& c : cases) {
        std::string shown, caption;
        script.AnswerModal([&](QDialog& d) {
            shown = window.Label1->text().toStdString();
            caption = d.windowTitle().toStdString();
            c.Do(d);
        });
        EXPECT_EQ(window.Execute("Error reading sector 17", "Read error"), c.Result) << c.Way;
        EXPECT_EQ(shown, "Error reading sector 17");
        EXPECT_EQ(caption, "Read error");
        // The window object is reused for the next row, so each run must leave it hidden.
        EXPECT_FALSE(window.isVisible());
    }
    // Proves that each queued answer was used up by a run.
    EXPECT_TRUE(script.ScriptDone());
}

}  // namespace
}  // namespace rec
