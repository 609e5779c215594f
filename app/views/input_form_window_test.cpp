/*
 * Checks the number prompt first through its parser alone, then through whole modal runs in which
 * a script plays the user. An answer has to be queued before the run it is meant for, since the
 * call returns only after the window has closed. Each answer reads or changes the controls from
 * inside the run; the result and the caller's variable are compared afterwards.
 */
#include "app/views/input_form_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(InputFormWindow, ParseNumberTakesOnlyWholeDecimalNumbers) {
    // 99999999999 is all digits but lies above the int maximum of 2147483647, so it counts as no
    // number instead of being cut down.
    struct Case {
        const char* Text;
        std::optional<int> Value;
    } cases[] = {{"4096", 4096},      {" 512 ", 512},       {"+7", 7},          {"-20", -20},
                 {"", std::nullopt},  {"abc", std::nullopt}, {"12a", std::nullopt}, {"0x200", std::nullopt},
                 {"1 2", std::nullopt}, {"99999999999", std::nullopt}, {"+-1", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(TInputFormWindow::ParseNumber(c.Text), c.Value) << c.Text;
}

TEST(InputFormWindow, SectorSizePromptTakesOnlyUsableSizes) {
    ui::TestApplication();
    TInputFormWindow window;
    ui::TScriptedUserInterface script;
    struct Case {
        const char* Typed;
        bool OkEnabled;
        bool Result;
        int Value;
    } cases[] = {
        {"4096", true, true, 4096},   {"32768", true, true, 32768}, {"1000", false, false, 512},
        {"65536", false, false, 512}, {"abc", false, false, 512},   {"", false, false, 512},
    };
    // The same window serves all rows, so the check for "512" also proves that a run starts from
    // the caller's value and not from the text typed in the run before.
    for (const Case& c : cases) {
        bool okEnabled = false;
        std::string shown, prompt;
        script.AnswerModal([&](QDialog& d) {
            shown = window.InputEdit->text().toStdString();
            prompt = window.PromptLabel->text().toStdString();
            window.InputEdit->setText(c.Typed);
            // setText emits its change signal before it returns, so the button already reflects
            // the typed text here.
            okEnabled = window.OKBtn->isEnabled();
            ui::Click(d, "OKBtn");  // does nothing while it is off; the script then closes the window
        });
        int value = 512;
        EXPECT_EQ(window.ExecuteInRange("Image file", "Bytes per sector:", value, SectorSizeRange), c.Result)
            << c.Typed;
        EXPECT_EQ(okEnabled, c.OkEnabled) << c.Typed;
        EXPECT_EQ(value, c.Value) << c.Typed;
        EXPECT_EQ(shown, "512");
        EXPECT_EQ(prompt, "Bytes per sector:");
    }
}

TEST(InputFormWindow, PlainPromptTakesAnyNumberAndCancelKeepsTheValue) {
    ui::TestApplication();
    TInputFormWindow window;
    ui::TScriptedUserInterface script;
    InputForm = &window;
    script.AnswerModal([&](QDialog& d) {
        window.InputEdit->setText("-3");
        ui::Click(d, "OKBtn");
    });
    script.AnswerModal([&](QDialog& d) {
        window.InputEdit->setText("77");
        ui::Click(d, "CancelBtn");
    });
    int value = 10;
    EXPECT_TRUE(InputForm->Execute("Count", "How many?", value));
    EXPECT_EQ(value, -3);
    EXPECT_EQ(window.windowTitle(), "Count");
    // This run starts with the -3 stored by the first one; Cancel drops the typed 77.
    EXPECT_FALSE(InputForm->Execute("Count", "How many?", value));
    EXPECT_EQ(value, -3);
    EXPECT_EQ(script.ModalRuns, (std::vector<std::string>{"InputForm", "InputForm"}));
    // The window is a local of this test, so the global pointer must not outlive it.
    InputForm = nullptr;
}

}  // namespace
}  // namespace rec
