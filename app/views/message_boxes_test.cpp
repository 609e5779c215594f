/*
 * Sends message boxes through the routed handler and checks both directions: which buttons and
 * icon the seam receives for a set of flags, and which answer the caller gets back. The script
 * stands in for the user and records each message.
 */
#include "app/views/message_boxes.h"

#include <gtest/gtest.h>

#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(UiMessageBoxes, SystemFlagsBecomeButtonsAndIcons) {
    ui::TestApplication();
    ui::TScriptedUserInterface script;
    struct Case {
        unsigned Flags;
        unsigned Buttons;
        ui::TMsgDlgType Type;
        int Answer;  // the seam's and the system's result alike
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, ui::mbYesNo, ui::TMsgDlgType::mtConfirmation, IDNO},
        {MB_OK | MB_ICONERROR, ui::mbOK, ui::TMsgDlgType::mtError, IDOK},
        {MB_ABORTRETRYIGNORE | MB_ICONWARNING, ui::mbAbort | ui::mbRetry | ui::mbIgnore, ui::TMsgDlgType::mtWarning,
         IDIGNORE},
        {MB_YESNOCANCEL, ui::mbYesNo | ui::mbCancel, ui::TMsgDlgType::mtNone, IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONINFORMATION, ui::mbRetry | ui::mbCancel, ui::TMsgDlgType::mtInformation, IDRETRY},
        {MB_OKCANCEL, ui::mbOKCancel, ui::TMsgDlgType::mtNone, IDOK},
    };
    // Declared after the script and so destroyed before it: the former handler is back in place
    // before the script goes away.
    TUiMessageBoxes routed;
    for (const Case& c : cases) {
        // The answer must be queued first, because MessageBox returns only once it has one.
        script.AnswerMessage(c.Answer);  // mrNo == IDNO and so on
        EXPECT_EQ(MessageBox("Overwrite the file?", "", c.Flags), c.Answer);
        EXPECT_EQ(script.Messages.back().Buttons, c.Buttons) << c.Flags;
        EXPECT_EQ(script.Messages.back().Type, c.Type) << c.Flags;
        EXPECT_EQ(script.Messages.back().Text, "Overwrite the file?");
    }
}

}  // namespace
}  // namespace rec
