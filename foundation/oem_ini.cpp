/*
 * Opens the branding file and copies its section "main" into the public settings fields. The
 * constructor only opens the file; ReadSettings must be called afterwards to fill the fields. If
 * the open fails, FIniFile stays null, and from then on reads give their default and writes do
 * nothing. The typed reads build on each other: booleans go through ReadInteger, and string fields
 * go through ReadString with its length limit.
 */
#include "foundation/oem_ini.h"

#include <stdexcept>

#include "foundation/debug_box.h"
#include "foundation/encrypted_ini_file.h"
#include "foundation/message_box.h"
#include "foundation/program_files.h"
#include "foundation/translation.h"
#include "foundation/utf_text.h"

namespace rec {

namespace {

class THostApplication : public TOEMApplication {
public:
    int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) override {
        // The rec:: qualifier is needed: the plain name would find this member first and call
        // itself without end.
        return rec::MessageBox(Text, Caption, Flags);
    }
};

}  // namespace

// One shared object that lives until the program exits, so TOEMIni can hold a plain pointer to it.
TOEMApplication& HostApplication() {
    static THostApplication host;
    return host;
}

// The folder is kept with a closing slash, because file names are simply appended: "/opt/app"
// becomes "/opt/app/". An empty Dir stays empty, which makes the file name relative to the current
// folder. Application is not owned and must outlive this object.
TOEMIni::TOEMIni(const std::string& Dir, TOEMApplication* Application)
    : FProgramDir(Dir.empty() || Dir.back() == '/' ? Dir : Dir + "/"),
      FApplication(Application ? Application : &HostApplication()) {
    const std::string fileName = FProgramDir + "oemconfig.ini";
    // A failed open does not leave the constructor as an exception, so callers have to test
    // IniFile(), as InitOEMSystem does.
    try {
        FIniFile = std::make_unique<TEncryptedIniFile>(fileName);
    } catch (const std::exception& e) {
        DebugLog(ExceptionText("TOEMIni.Create: ", e) + "; filename=" + fileName, 1);
        FIniFile.reset();
    }
}

// Defined here because the header only forward-declares TEncryptedIniFile, and unique_ptr needs
// the complete type to delete it.
TOEMIni::~TOEMIni() = default;

std::string TOEMIni::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) {
    const std::string v = FIniFile ? FIniFile->ReadString(Section, Ident, Default) : Default;
    // The limit counts bytes, not characters, and applies to Default as well, since v holds
    // whichever of the two was chosen.
    return v.substr(0, Utf8CutLength(v, kMaxValueBytes));
}

int32_t TOEMIni::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
    // The ini file's 32-bit reading: hexadecimal runs through the whole 32 bits
    // (0x8000000F, a system colour, is -2147483633).
    return FIniFile ? FIniFile->ReadInteger(Section, Ident, Default) : Default;
}

// Any non-zero number counts as true. Default travels as 1 or 0, so it comes back unchanged when
// the key is missing.
bool TOEMIni::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

// A write goes to the ini object only. The fields filled by ReadSettings keep their old values
// until ReadSettings runs again.
void TOEMIni::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
    if (FIniFile) FIniFile->WriteString(Section, Ident, Value);
}

void TOEMIni::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
    if (FIniFile) FIniFile->WriteString(Section, Ident, Value ? "1" : "0");
}

// Numbers are stored in decimal, so a colour read from 0x8000000F is written back as -2147483633.
void TOEMIni::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
    if (FIniFile) FIniFile->WriteString(Section, Ident, std::to_string(Value));
}

TDebugBox* TOEMIni::GetDebugBox() { return DebugBoxInstance; }
TTranslation* TOEMIni::GetTranslation() { return Translation; }
// FIniFile keeps ownership: the pointer is null if the open failed and must not be used after this
// object is destroyed.
TMemIniFile* TOEMIni::GetIniFile() { return FIniFile.get(); }

void TOEMIni::UpdateFile() {
    if (FIniFile) FIniFile->UpdateFile();
}

std::string TOEMIni::ResourceFileName(const std::string& Name) const {
    return FindFileNoCase(FProgramDir, "resources/" + Name);
}

void TOEMIni::ReadSettings() {
    // Without a file the fields keep the initial values of TOEMSettings, not the defaults listed
    // below. UseImagesInMenu, for example, stays false here but becomes true when the file exists
    // and lacks the key.
    if (!FIniFile) return;
    const std::string m = "main";
    // These helpers tie a field to its key in the file, so renaming a field is harmless while
    // changing the key string loses existing settings.
    auto S = [&](std::string& field, const char* key, const char* def = "") { field = ReadString(m, key, def); };
    auto B = [&](bool& field, const char* key, bool def) { field = ReadBool(m, key, def); };
    auto I = [&](int32_t& field, const char* key, int32_t def) { field = ReadInteger(m, key, def); };
    try {
        S(productname, "productname");
        S(productnamelong, "productnamelong");
        S(company, "company");
        S(website, "website");
        S(productadditional, "productadditional");
        S(regkey, "regkey");
        // The comparison is exact and case-sensitive; other text, even the name of another
        // TRegRoot value, selects HKEY_CURRENT_USER.
        regkeyroot = ReadString(m, "regkeyroot", "") == "HKEY_LOCAL_MACHINE" ? TRegRoot::HKEY_LOCAL_MACHINE
                                                                              : TRegRoot::HKEY_CURRENT_USER;
        S(version, "version");
        S(build, "build");
        S(helpfile, "helpfile");
        S(browsercmd, "browsercmd");
        S(mailclient, "mailclient");
        S(email, "email");
        S(filesigdb, "filesigdb");
        // The one string read with a non-empty default.
        S(defaultLanguage, "defaultLanguage", "English");
        S(runExtWipe, "runExtWipe");
        B(UseMSUserDefaultLangID, "UseMSUserDefaultLangID", false);
        B(TranslateCaption, "TranslateCaption", false);
        B(ListViewGridLinesEnabled, "ListViewGridLinesEnabled", false);
        B(ListViewRowSelectEnabled, "ListViewRowSelectEnabled", false);
        B(UseImagesInMenu, "UseImagesInMenu", true);
        B(showNativeLanguagesNames, "showNativeLanguagesNames", false);
        B(showBuildInTitleBar, "showBuildInTitleBar", false);
        B(showBuildInAboutDlg, "showBuildInAboutDlg", true);
        B(showVersionInTitleBar, "showVersionInTitleBar", true);
        B(showVersionInAboutDlg, "showVersionInAboutDlg", true);
        B(showIconInAbout, "showIconInAbout", true);
        B(showLogoInGUI, "showLogoInGUI", true);
        B(helpsystem, "helpsystem", true);
        B(enableWizard, "enableWizard", false);
        B(enableFindLostData, "enableFindLostData", false);
        B(enablePROWelcomeDialog, "enablePROWelcomeDialog", false);
        B(enableSTDWelcomeDialog, "enableSTDWelcomeDialog", false);
        B(enableFindLostDrives, "enableFindLostDrives", false);
        B(allowImageRecovery, "allowImageRecovery", true);
        B(enableLeftToolbar, "enableLeftToolbar", true);
        B(enableButtonOpen, "enableButtonOpen", true);
        B(enableButtonWizard, "enableButtonWizard", true);
        B(enableButtonHelp, "enableButtonHelp", true);
        B(enableButtonAbout, "enableButtonAbout", true);
        B(enableButtonView, "enableButtonView", true);
        B(enableButtonExit, "enableButtonExit", true);
        B(enableButtonUpFolder, "enableButtonUpFolder", true);
        // Off unless the file turns it on, unlike the other enableButton settings.
        B(enableButtonFindLostData, "enableButtonFindLostData", false);
        B(enableButtonFindFiles, "enableButtonFindFiles", true);
        B(enableButtonWipe, "enableButtonWipe", true);
        B(enableButtonSave, "enableButtonSave", true);
        B(enableBtnUpdate, "enableBtnUpdate", false);
        B(enableAboutBtnUpdate, "enableAboutBtnUpdate", false);
        B(enableMenuUpdate, "enableMenuUpdate", false);
        I(LeftToolbarColor, "LeftToolbarColor", 0xFF8080);
        I(ToolBar1Color, "ToolBar1Color", 0xFFFFFF);
        I(MinWidth, "MinWidth", 0);
        I(MinHeight, "MinHeight", 0);
        I(startupwidth, "startupwidth", 800);
        I(startupheight, "startupheight", 600);
        I(Seperator1Width, "Seperator1Width", 15);
        I(Seperator3Width, "Seperator3Width", 15);
        I(Toolbar1Height, "Toolbar1Height", 76);
        B(defaultMenuCondGood, "defaultMenuCondGood", true);
        B(defaultMenuCondFair, "defaultMenuCondFair", true);
        B(defaultMenuCondPoor, "defaultMenuCondPoor", true);
        B(defaultMenuCondUnknown, "defaultMenuCondUnknown", true);
        B(aboutDlgLogoTransparent, "aboutDlgLogoTransparent", false);
        B(mainMenuLogoTransparent, "mainMenuLogoTransparent", false);
        B(u3onlyremovabledrives, "u3onlyremovabledrives", true);
        B(onlyremovabledrives, "onlyremovabledrives", false);
        I(LostMinSizeDefault, "LostMinSizeDefault", 0);
        I(LostMaxSizeDefault, "LostMaxSizeDefault", 0x800000);
    } catch (const std::exception&) {
        // What was read stays; the rest keeps its zero value.
    }
}

}  // namespace rec
