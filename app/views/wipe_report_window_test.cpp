/*
 * Runs a report and its window together under a scripted user interface, checking the shown text,
 * the save request, the bytes written and clearing.
 */
#include "app/views/wipe_report_window.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <fstream>

#include "engine/dialogs/file_dialogs.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(WipeReportWindow, ShowsLinesAsTheyStandAndSavesThemWithCrLf) {
    ui::TestApplication();
    test_support::TTempDir dir;
    // Declared before the window so that it is destroyed after it; the window's destructor still
    // writes to the report.
    TWipeform report;
    TWipeReportWindow window(report);
    ui::TScriptedUserInterface script;
    FileDialogs = &script.Files;
    report.AddLine("File wiped: /media/x/<b>bold</b>.txt, 3 bytes");
    report.AddLine("");
    report.SetReportFileName("Wipe report 07.03.2026  14.05.txt");
    // The newline only separates the second, empty line from the first; the saved file instead
    // ends both lines with CR LF.
    EXPECT_EQ(window.Memo1->toPlainText().toStdString(), "File wiped: /media/x/<b>bold</b>.txt, 3 bytes\n");
    const std::string out = dir / "report.txt";
    script.Files.AnswerFile(out);
    // Queued before Execute, which runs the dialog modally. Save comes first because OK accepts
    // the dialog.
    script.AnswerModal([](QDialog& d) {
        ui::Click(d, "ButtonSaveReport");
        ui::Click(d, "ButtonOk");
    });
    report.Execute();
    EXPECT_EQ(script.ModalRuns, (std::vector<std::string>{"Wipeform"}));
    ASSERT_EQ(script.Files.Requests.size(), 1u);
    EXPECT_EQ(script.Files.Requests[0].FileName, "Wipe report 07.03.2026  14.05.txt");
    EXPECT_EQ(script.Files.Requests[0].DefaultExt, "TXT");
    EXPECT_EQ(script.Files.Requests[0].Title, "NOTICE: Do NOT save to a drive you wish to recover data from!");
    // Binary mode keeps the CR LF pairs untranslated for the comparison.
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "File wiped: /media/x/<b>bold</b>.txt, 3 bytes\r\n\r\n");
    report.Clear();
    EXPECT_TRUE(window.Memo1->toPlainText().isEmpty());
    // The global points into the local script, so it is reset before that goes out of scope.
    FileDialogs = nullptr;
}

}  // namespace
}  // namespace rec
