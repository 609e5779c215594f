/*
 * Checks the file dialogs and the number prompt without any window. The fixture points the global
 * FileDialogs at a script, so a test queues an answer, runs the dialog and then compares both the
 * request that went out and the fields that came back. The range tests need no script: they call
 * the range check directly or use an input form with a fixed answer.
 */
#include "engine/dialogs/file_dialogs.h"

#include <gtest/gtest.h>

#include "engine/dialogs/prompt_dialogs.h"

namespace rec {
namespace {

class FileDialogsTest : public ::testing::Test {
protected:
    // The global holds the address of a member, so the destructor must clear it before the next
    // test runs.
    FileDialogsTest() { FileDialogs = &Script; }
    ~FileDialogsTest() override { FileDialogs = nullptr; }
    ui::TScriptedFileDialogs Script;
};

TEST(OpenDialogW, InitialDirDropsOneTrailingSlashExceptTheRoot) {
    struct Case {
        const char* In;
        // "/a//" loses one slash only, and "/" is kept because it is the root.
        const char* Stored;
    } cases[] = {{"/home/u/", "/home/u"}, {"/home/u", "/home/u"}, {"/", "/"}, {"", ""}, {"/a//", "/a/"}};
    for (const Case& c : cases) {
        TOpenDialogW d;
        d.SetInitialDir(c.In);
        EXPECT_EQ(d.InitialDir(), c.Stored) << c.In;
    }
}

TEST_F(FileDialogsTest, DirSelectProposesTheDefaultNameAndKeepsTheChosenFolder) {
    TDirSelectDialog d;
    d.SetDirectory("/media/target/");
    d.SetFileName("");  // ignored
    Script.AnswerFile("/media/other/sub/list.txt");
    ASSERT_TRUE(d.Execute());
    ASSERT_EQ(Script.Requests.size(), 1u);
    const ui::TFileDialogRequest& r = Script.Requests[0];
    EXPECT_EQ(r.Kind, ui::TFileDialogRequest::Save);
    EXPECT_EQ(r.FileName, "recovery.dat");
    // The trailing slash given to SetDirectory is gone here, since the request takes the folder
    // through SetInitialDir.
    EXPECT_EQ(r.InitialDir, "/media/target");
    EXPECT_EQ(r.Title, "Select Directory...");
    EXPECT_EQ(r.Filter, "Text files (*.txt)|*.TXT|All files|*.*");
    EXPECT_EQ(r.FilterIndex, 2);
    EXPECT_EQ(r.DefaultExt, "");
    EXPECT_EQ(d.GetDirectory(), "/media/other/sub/");
    EXPECT_EQ(d.FileName(), "list.txt");

    // The next run starts where this one ended; a cancel changes nothing.
    Script.CancelFile();
    EXPECT_FALSE(d.Execute());
    // The folder is kept as "/media/other/sub/" but asked for without its last slash.
    EXPECT_EQ(Script.Requests[1].InitialDir, "/media/other/sub");
    EXPECT_EQ(Script.Requests[1].FileName, "list.txt");
    EXPECT_EQ(d.GetDirectory(), "/media/other/sub/");
    EXPECT_TRUE(Script.ScriptDone());
}

TEST_F(FileDialogsTest, OpenDialogReadsBackAllChosenFiles) {
    TOpenDialogW d;
    d.Options |= ui::ofAllowMultiSelect;
    Script.AnswerFile(ui::TFileDialogResult{true, {"/a/x.kwx", "/a/y.kwx"}, 3});
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(Script.Requests[0].Kind, ui::TFileDialogRequest::Open);
    // With several files chosen, FileName is the first of them.
    EXPECT_EQ(d.FileName, "/a/x.kwx");
    EXPECT_EQ(d.Files.size(), 2u);
    EXPECT_EQ(d.FilterIndex, 3);
}

TEST_F(FileDialogsTest, SaveDialogTellsWhetherTheExtensionDiffersFromTheDefault) {
    struct Case {
        const char* Chosen;
        // The comparison ignores case, so HTM equals htm. The last path has its dot in the folder,
        // and a name without extension does not count as different.
        bool Different;
    } cases[] = {{"/r/wipe.htm", false}, {"/r/wipe.HTM", false}, {"/r/wipe.txt", true}, {"/r.d/wipe", false}};
    for (const Case& c : cases) {
        TSaveDialogW d;
        d.DefaultExt = "htm";
        Script.AnswerFile(c.Chosen);
        ASSERT_TRUE(d.Execute());
        EXPECT_EQ((d.Options & ui::ofExtensionDifferent) != 0, c.Different) << c.Chosen;
        EXPECT_EQ(Script.Requests.back().Kind, ui::TFileDialogRequest::Save);
    }
}

// A plain TEST without the fixture, so FileDialogs is null and Run returns false before it builds
// a request.
TEST(FileDialogs, WithoutThemNothingIsChosen) {
    TSaveDialogW d;
    EXPECT_FALSE(d.Execute());
}

TEST(InputRange, SectorSizesArePowersOfTwoFrom512To32768) {
    for (int v : {512, 1024, 2048, 4096, 8192, 16384, 32768}) EXPECT_TRUE(SectorSizeRange.Accepts(v)) << v;
    // 1000 lies within the limits but fails the bit test: 1000 & 999 is 992, not 0. 256 and 65536
    // are powers of two just outside the limits.
    for (int v : {0, -512, 256, 511, 513, 1000, 3072, 65536, INT_MIN, INT_MAX})
        EXPECT_FALSE(SectorSizeRange.Accepts(v)) << v;
    // A default range spans all of int and does not ask for powers of two.
    EXPECT_TRUE(TInputRange{}.Accepts(INT_MIN));
}

// An input window that answers whatever it is scripted to.
struct TFixedInput : TInputForm {
    bool Ok = true;
    int Answer = 0;
    // Only Execute is overridden, so ExecuteInRange runs the base class version that is under
    // test.
    bool Execute(const std::string&, const std::string&, int& Value) override {
        if (Ok) Value = Answer;
        return Ok;
    }
};

TEST(InputRange, DefaultCheckedExecuteRejectsNumbersOutsideTheRange) {
    struct Case {
        bool Ok;
        int Answer;
        bool Result;
        // A confirmed 1000 and a cancelled 4096 both end as false with the caller's 512 untouched.
        int Value;
    } cases[] = {{true, 4096, true, 4096}, {true, 1000, false, 512}, {false, 4096, false, 512}};
    for (const Case& c : cases) {
        TFixedInput form;
        form.Ok = c.Ok;
        form.Answer = c.Answer;
        int value = 512;
        EXPECT_EQ(form.ExecuteInRange("Sector size", "Bytes per sector", value, SectorSizeRange), c.Result);
        EXPECT_EQ(value, c.Value);
    }
}

}  // namespace
}  // namespace rec
