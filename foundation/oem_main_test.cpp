/*
 * Runs the start-up against test libraries and scrambled branding files in a temporary folder, and
 * checks the settings object by itself. The fixture records message boxes and halts through the
 * registered handlers, and Init turns a start into 1, 0 or -1 for the cases to compare. Because
 * the branding system lives in globals, a test that starts it repeatedly calls DoneOEMSystem in
 * between.
 */
#include "foundation/oem_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/crypted_file_stream.h"
#include "foundation/message_box.h"

using namespace rec;
namespace fs = std::filesystem;

namespace {

struct Shown {
    std::string Text, Caption;
};

// Records apart from the fixture's own handler, so a test can tell which of the two routes a box
// took.
class RecordingApplication : public TOEMApplication {
public:
    int MessageBox(const std::string& Text, const std::string& Caption, unsigned) override {
        boxes.push_back({Text, Caption});
        return IDOK;
    }
    std::vector<Shown> boxes;
};

// A program folder with a scrambled branding file and, when asked, an edition library.
class EditionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep the folders of parallel runs apart.
        dir = fs::path(::testing::TempDir()) /
              ("edition_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        SetMessageBoxHandler([this](const std::string& t, const std::string& c, unsigned) {
            boxes.push_back({t, c});
            return IDOK;
        });
        // This handler returns, so Halt goes on to throw EProgramHalted and the test process
        // survives.
        SetHaltHandler([this](int) { halted = true; });
    }
    void TearDown() override {
        DoneOEMSystem();
        // Both handlers capture this fixture, so they are removed before it is destroyed.
        SetMessageBoxHandler(nullptr);
        SetHaltHandler(nullptr);
    }
    // Writing through the crypted stream stores the text in the scrambled form that TOEMIni
    // expects to open.
    void WriteConfig(const std::string& text) {
        TCryptedFileStream f((dir / "oemconfig.ini").string(), fmCreate);
        f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    // Places the test library `edition` under the stored name edition + ".dll".
    // (A loaded library may stay in memory after it is freed, so each case has its own name.)
    void PlaceLibrary(const std::string& edition) {
        // The link ends in .so while the branding file asks for .dll, so binding relies on the
        // loader mapping one to the other. create_symlink throws if the link exists, so place an
        // edition only once per test.
        fs::create_symlink(fs::path(RECOVERY_TEST_BINARY_DIR) / "tests/editions" / (edition + ".so"),
                           dir / (edition + ".so"));
    }
    // InitOEMSystem's result, or -1 when the program was halted.
    int Init(TOEMApplication* Application) {
        // Takes the application explicitly, so that a test can pass nullptr and exercise
        // HostApplication; the overload below passes app.
        try {
            return InitOEMSystem(dir.string() + "/", Application) ? 1 : 0;
        } catch (const EProgramHalted&) {
            return -1;
        }
    }
    int Init() {
        try {
            return InitOEMSystem(dir.string() + "/", &app) ? 1 : 0;
        } catch (const EProgramHalted&) {
            return -1;
        }
    }

    fs::path dir;
    std::vector<Shown> boxes;
    bool halted = false;
    RecordingApplication app;
};

TEST_F(EditionTest, BindingMatrix) {
    const std::string versionText = "Please use brandlib.dll fileversion >= 2.0.1.3.";
    // edition_complete carries exactly the minimum version, which shows that the bound is
    // inclusive. edition_no_getlib and edition_null_lib both end in code 127, although LoadOemLib
    // returns it from different checks.
    struct Case {
        const char* edition;
        int result;              // 1 bound, 0 refused, -1 halted
        const char* text;        // the one message box, or "" for none
        const char* caption;
        const char* version;     // the version the edition object received
    } cases[] = {
        {"edition_complete", 1, "", "", "2.0.1.3"},
        {"edition_newer", 1, "", "", "2.1.0.0"},
        {"edition_old", -1, versionText.c_str(), "Error", ""},
        {"edition_no_version", -1, versionText.c_str(), "Error", ""},
        {"edition_no_getlib", 0, "Error loading edition_no_getlib.dll.", "DLL Error 127", ""},
        {"edition_null_lib", 0, "Error loading edition_null_lib.dll.", "DLL Error 127", ""},
        {"edition_init_fails", -1, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        // The previous case may have been refused or halted halfway, with its library still
        // loaded.
        DoneOEMSystem();
        boxes.clear();
        halted = false;
        WriteConfig("[main]\r\nproductname=Test\r\noemlibname=" + std::string(c.edition) + ".dll\r\n");
        PlaceLibrary(c.edition);

        EXPECT_EQ(Init(), c.result);
        // The flag comes from the handler and -1 from the exception, so the two must agree.
        EXPECT_EQ(halted, c.result == -1);
        if (*c.text) {
            // An ASSERT, because the lines below index boxes[0].
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Text, c.text);
            EXPECT_EQ(boxes[0].Caption, c.caption);
        } else {
            // The streamed text is evaluated only on failure, when boxes has at least one entry.
            EXPECT_TRUE(boxes.empty()) << boxes[0].Text;
        }
        if (c.result == 1) {
            ASSERT_NE(OemLib, nullptr);
            EXPECT_EQ(OemLib->Version, c.version);
        }
    }
}

// The loaded library's update errors reach the user: through the application
// object the program hands over, or, when it hands none, through the program's
// own message boxes (never into the library's unregistered copy of them).
TEST_F(EditionTest, UpdateErrorsOfTheLoadedLibraryReachTheHost) {
    // Nothing creates this file, so launching it has to fail.
    const std::string missing = (dir / "no-such-updater").string();
    // Hidden sets runUpdateURLAsHiddenProcess and changes the expected wording: with "0" the text
    // names the command and its parameter, with "1" it gives system error 2.
    struct Case {
        bool WithApplication;
        const char* Hidden;
        std::string Text;
    } cases[] = {
        {true, "0", "TOemLib.RunUpdate: Error launching " + missing + " param=--now"},
        {false, "0", "TOemLib.RunUpdate: Error launching " + missing + " param=--now"},
        {false, "1", "TOemLib.RunUpdate: error in runprocess: 2, No such file or directory"},
    };
    // Placed once, outside the loop, since the cases share one link and differ only in the
    // branding file.
    PlaceLibrary("edition_complete");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        DoneOEMSystem();
        boxes.clear();
        app.boxes.clear();
        WriteConfig("[main]\r\noemlibname=edition_complete.dll\r\n[libspecific]\r\nupdateurl=" + missing +
                    " --now\r\nrunUpdateURLAsHiddenProcess=" + c.Hidden + "\r\n");
        ASSERT_EQ(Init(c.WithApplication ? &app : nullptr), 1);
        EXPECT_EQ(OemLib->RunUpdate(), 0);
        const std::vector<Shown>& shown = c.WithApplication ? app.boxes : boxes;
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Text, c.Text);
        EXPECT_EQ(shown[0].Caption, "Error");
        // The other recorder must stay empty, which shows that the box was not sent both ways.
        EXPECT_TRUE((c.WithApplication ? boxes : app.boxes).empty());
    }
}

TEST_F(EditionTest, MissingLibraryNameOrFileStops) {
    // Without oemlibname the name is empty, so the loader is given just the folder and fails with
    // 126. The empty name also explains the text "Error loading .".
    WriteConfig("[main]\r\nproductname=Test\r\n");
    EXPECT_EQ(Init(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Error loading .");
    EXPECT_EQ(boxes[0].Caption, "DLL Error 126");

    DoneOEMSystem();
    boxes.clear();
    // With no branding file InitOEMSystem returns false before it tries a library, so this failure
    // is logged and shows no box.
    fs::remove(dir / "oemconfig.ini");
    EXPECT_EQ(Init(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EditionTest, SettingsTakeDefaultsForMissingKeys) {
    WriteConfig(
        "[main]\r\nproductname=Short\r\nregkeyroot=hkey_local_machine\r\nLeftToolbarColor=0x123\r\n"
        // a system colour: the top bit set, the whole 32 bits read
        "ToolBar1Color=0x8000000F\r\nMinWidth=0xFFFFFFFF\r\nMinHeight=2147483648\r\n"
        "startupwidth=1024\r\nenableButtonOpen=0\r\nLostMaxSizeDefault=notanumber\r\n"
        "filesigdb=" + std::string(300, 'x') + "\r\n");
    // The folder is passed without a closing slash, so this also covers the constructor adding it.
    // The object is local, and OEMIni is not involved.
    TOEMIni ini(dir.string());
    ASSERT_NE(ini.IniFile(), nullptr);
    ini.ReadSettings();
    EXPECT_EQ(ini.productname, "Short");
    EXPECT_EQ(ini.productnamelong, "");
    EXPECT_EQ(ini.regkeyroot, TRegRoot::HKEY_CURRENT_USER);  // the exact name only
    EXPECT_EQ(ini.LeftToolbarColor, 0x123);
    EXPECT_EQ(ini.ToolBar1Color, static_cast<int32_t>(0x8000000Fu));
    // The direct read must match the field; a 5 here would mean the value was rejected and the
    // default used.
    EXPECT_EQ(ini.ReadInteger("main", "ToolBar1Color", 5), static_cast<int32_t>(0x8000000Fu));
    EXPECT_EQ(ini.MinWidth, -1);
    EXPECT_EQ(ini.MinHeight, 0);  // decimal beyond 32 bits: the default
    EXPECT_EQ(ini.startupwidth, 1024);
    EXPECT_EQ(ini.startupheight, 600);
    EXPECT_FALSE(ini.enableButtonOpen);
    // This key and the next are absent from the file, so they show one default of true and one of
    // false.
    EXPECT_TRUE(ini.enableButtonSave);
    EXPECT_FALSE(ini.enableButtonFindLostData);
    EXPECT_EQ(ini.defaultLanguage, "English");
    // Text that is not a number gives the default, just as a missing key does.
    EXPECT_EQ(ini.LostMaxSizeDefault, 0x800000);
    // The 300 bytes written are cut to 255.
    EXPECT_EQ(ini.filesigdb.size(), TOEMIni::kMaxValueBytes);
    // Each read has its own result.
    const std::string a = ini.ReadString("main", "productname", ""), b = ini.ReadString("main", "regkeyroot", "");
    EXPECT_EQ(a, "Short");
    // A direct read returns the text as stored, although ReadSettings turned the same value into
    // HKEY_CURRENT_USER.
    EXPECT_EQ(b, "hkey_local_machine");
}

}  // namespace
