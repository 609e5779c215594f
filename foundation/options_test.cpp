/*
 * Checks how branding defaults, stored values and U3 mode combine in the options, using real files
 * in a temporary directory. The fixture writes a branding file, and the tests build options from
 * it, save or load them, and compare a fresh object or the text of the written file. U3 state is
 * process-wide and taken from the environment by InitU3, so that call has to follow each change of
 * the variables. The last test works on the ini store directly and pins down the behaviour that
 * the options reader depends on.
 */
#include "foundation/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/crypted_file_stream.h"
#include "foundation/debug_box.h"
#include "foundation/ini_registry_file.h"
#include "foundation/oem_ini.h"
#include "foundation/testing_temp_dir.h"

using namespace rec;
using rec::test_support::TTempDir;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own directory. The
// first-run test counts on finding no stored key.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::unsetenv("U3_IS_DEVICE_AVAILABLE");
        // Must follow the environment changes above, since it is what makes IsU3 reflect them.
        InitU3();
    }
    void TearDown() override {
        ::unsetenv("U3_IS_DEVICE_AVAILABLE");
        ::unsetenv("U3_APP_DATA_PATH");
        // Runs again after the variables are removed, so that U3 mode does not carry over into
        // tests that follow in the same process.
        InitU3();
    }
    // The extra text lands in the [main] section, so callers pass bare key lines ending in CRLF.
    // UseINT13=0 and the size 4096 differ from the built-in true and 0x800000, which shows that
    // the branding was really read. The caller must keep the result alive as long as options built
    // on it.
    std::unique_ptr<TOEMIni> Branding(const std::string& extra = "") {
        const std::string text = "[main]\r\nregkey=Software\\Test\r\nLostMaxSizeDefault=4096\r\nUseINT13=0\r\n" + extra;
        {
            // The inner block destroys the stream, and so closes the file, before TOEMIni reads
            // it.
            TCryptedFileStream f(dir / "oemconfig.ini", fmCreate);
            f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        }
        auto ini = std::make_unique<TOEMIni>(dir.Path());
        ini->ReadSettings();
        return ini;
    }
    static std::string ReadAll(const std::string& path) {
        // A file that cannot be opened yields an empty text, so the searches for a section name
        // then fail.
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    TTempDir dir;
};

TEST_F(OptionsTest, DefaultsComeFromTheBrandingAndSurviveAFirstRun) {
    auto ini = Branding();
    // Set to something other than 3 so that the check below proves the constructor changed it.
    DebugLevel = 1;
    TOptions o(ini.get());
    EXPECT_EQ(DebugLevel, 3);
    o.Load();  // no key stored yet
    EXPECT_FALSE(o.UseINT13);
    EXPECT_EQ(o.LostMaxSize, 4096);
    // Probes the edges of the default ranges: 0, 1, 0x80 and 0x8F are on, while their neighbours 2
    // and 0x90 are off.
    EXPECT_TRUE(o.PhysDriveAccess[0] && o.PhysDriveAccess[1] && o.PhysDriveAccess[0x80] && o.PhysDriveAccess[0x8F]);
    EXPECT_FALSE(o.PhysDriveAccess[2] || o.PhysDriveAccess[0x90]);
    EXPECT_EQ(o.DeletedChar, u'_');
}

TEST_F(OptionsTest, RoundTripInRegistryAndIniMode) {
    for (bool iniMode : {false, true}) {
        SCOPED_TRACE(iniMode ? "ini" : "registry");
        // The '\' before opts.ini is deliberate: the file is found at the host path below only if
        // the constructor turned it into '/'.
        auto ini = Branding(iniMode ? "redirectRegistryToDisk=1\r\nredirectionRegIniFile=" + dir.Path() + "\\opts.ini\r\n"
                                    : "");
        TOptions a(ini.get());
        a.LogDriveAccess = false;
        // 200 is 0xC8, outside the ranges that are on by default, so a true value in the second
        // object can only come from the store.
        a.PhysDriveAccess[200] = true;
        a.LostMinSize = 77;
        a.DeletedChar = u'#';
        a.FileListFont.Name = "Mono";
        a.Save();
        TOptions b(ini.get());
        b.Load();
        EXPECT_FALSE(b.LogDriveAccess);
        EXPECT_TRUE(b.PhysDriveAccess[200]);
        EXPECT_EQ(b.LostMinSize, 77);
        EXPECT_EQ(b.DeletedChar, u'#');
        EXPECT_EQ(b.FileListFont.Name, "Mono");
        if (iniMode) {
            // The registry pass ran first with the same values, so this check shows that the ini
            // pass really wrote its file.
            EXPECT_NE(ReadAll(dir / "opts.ini").find("[HKEY_CURRENT_USER\\Software\\Test]"), std::string::npos);
        }
    }
}

TEST_F(OptionsTest, PartialStoresKeepTheDefaultsOfWhatIsMissing) {
    {
        auto ini = Branding();
        TIniRegistryFile r("", false);
        r.SetRootKey(os::RegRoot::HKEY_CURRENT_USER);
        ASSERT_TRUE(r.OpenKey("Software\\Test", true));
        r.WriteInteger("LanguageBaseID", 3000);
        r.WriteBool("LogDriveAccess", false);
        r.WriteBool("EnableCache", false);  // after a missing value: never read
        r.CloseKey();
        TOptions o(ini.get());
        o.Load();
        EXPECT_EQ(o.LanguageBaseID, 3000);
        EXPECT_FALSE(o.LogDriveAccess);
        // PhysDriveAccess0 is the first gap after LogDriveAccess. Reading ended there, so the
        // stored false for EnableCache was not reached.
        EXPECT_TRUE(o.EnableCache);
        EXPECT_TRUE(o.PhysDriveAccess[0x80]);
    }
    {
        // An options file that lacks values keeps their defaults too.
        std::ofstream(dir / "part.ini") << "[HKEY_CURRENT_USER\\Software\\Test]\r\nEnableCache=0\r\n";
        auto ini = Branding("redirectRegistryToDisk=1\r\nredirectionRegIniFile=" + dir.Path() + "/part.ini\r\n");
        TOptions o(ini.get());
        o.Load();
        // Ini mode skips each missing name and goes on, so this value is found although
        // LanguageBaseID and LogDriveAccess before it are absent.
        EXPECT_FALSE(o.EnableCache);
        EXPECT_TRUE(o.LogDriveAccess);
        EXPECT_TRUE(o.PhysDriveAccess[0x80]);
        EXPECT_EQ(o.DeletedChar, u'_');
    }
}

TEST_F(OptionsTest, U3ModeWritesTheDevicesOptionsFile) {
    struct Case {
        // Any non-empty text switches U3 mode on, even "no"; unset and empty both leave it off.
        const char* value;
        bool u3;
    } cases[] = {{nullptr, false}, {"", false}, {"1", true}, {"no", true}};
    for (const Case& c : cases) {
        if (c.value) ::setenv("U3_IS_DEVICE_AVAILABLE", c.value, 1);
        else ::unsetenv("U3_IS_DEVICE_AVAILABLE");
        ::setenv("U3_APP_DATA_PATH", dir.Path().c_str(), 1);
        InitU3();
        EXPECT_EQ(IsU3(), c.u3) << (c.value ? c.value : "unset");
    }
    // The last case leaves U3 mode on, and the checks below rely on that. A case with a false
    // result added at the end would break them.
    auto ini = Branding();
    TOptions o(ini.get());
    EXPECT_TRUE(o.redirectRegistryToDisk);
    EXPECT_EQ(o.redirectionRegIniFile, dir / "options.ini");
    o.Save();
    EXPECT_NE(ReadAll(dir / "options.ini").find("[HKEY_CURRENT_USER\\Software\\Test]"), std::string::npos);
}

TEST(IniRegistryFile, IniModeStoresBinaryAsHexAndMissingAsZero) {
    TTempDir dir;
    {
        TIniRegistryFile f(dir / "x.ini", true);
        f.SetRootKey(os::RegRoot::HKEY_CURRENT_USER);
        ASSERT_TRUE(f.OpenKey("Software\\X", true));
        EXPECT_EQ(f.Section(), "HKEY_CURRENT_USER\\Software\\X");
        const uint8_t b[] = {0x5F, 0x00};
        f.WriteBinaryData("DeletedChar", b, 2);
        // Missing values read as zero or empty without raising, which is why the options reader
        // asks ValueExists first in ini mode.
        EXPECT_FALSE(f.ReadBool("Missing"));
        EXPECT_EQ(f.ReadInteger("Missing"), 0);
        EXPECT_EQ(f.ReadString("Missing"), "");
        uint8_t one[1];
        // Two bytes are stored but the buffer holds one: the result is 0, not a partial read.
        EXPECT_EQ(f.ReadBinaryData("DeletedChar", one, 1), 0u);
    }
    std::ifstream in(dir / "x.ini");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("DeletedChar=5F00"), std::string::npos);
}

}  // namespace
