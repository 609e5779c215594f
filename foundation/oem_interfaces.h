// The boundary between the main program and the edition library: the settings
// object the program hands over, and the edition object the library hands back.
// Both deliverables are built from this header by the same compiler, so the
// classes cross the boundary as they are.
#pragma once

#include <cstdint>
#include <string>

namespace rec {

class TDebugBox;
class TTranslation;
class TMemIniFile;

// What the library may ask of the host application (its windows).
class TOEMApplication {
public:
    virtual ~TOEMApplication() = default;
    // A message box of the host; returns the button pressed (foundation/message_box.h values).
    virtual int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) = 0;
};

enum class TRegRoot { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG };

// The branding settings of section "main", read once from the file.
struct TOEMSettings {
    std::string productname;
    std::string productnamelong;
    std::string company;
    std::string website;
    std::string productadditional;
    std::string regkey;
    TRegRoot regkeyroot = TRegRoot::HKEY_CURRENT_USER;
    std::string version;
    std::string build;
    std::string helpfile;
    std::string browsercmd;
    std::string mailclient;
    std::string email;
    std::string filesigdb;
    std::string defaultLanguage;
    std::string runExtWipe;
    bool UseMSUserDefaultLangID = false;
    bool TranslateCaption = false;
    bool ListViewGridLinesEnabled = false;
    bool ListViewRowSelectEnabled = false;
    bool UseImagesInMenu = false;
    bool showNativeLanguagesNames = false;
    bool showBuildInTitleBar = false;
    bool showBuildInAboutDlg = false;
    bool showVersionInTitleBar = false;
    bool showVersionInAboutDlg = false;
    bool showIconInAbout = false;
    bool showLogoInGUI = false;
    bool helpsystem = false;
    bool enableWizard = false;
    bool enableFindLostData = false;
    bool enablePROWelcomeDialog = false;
    bool enableSTDWelcomeDialog = false;
    bool enableFindLostDrives = false;
    bool allowImageRecovery = false;
    bool enableLeftToolbar = false;
    bool enableButtonOpen = false;
    bool enableButtonWizard = false;
    bool enableButtonHelp = false;
    bool enableButtonAbout = false;
    bool enableButtonView = false;
    bool enableButtonExit = false;
    bool enableButtonUpFolder = false;
    bool enableButtonFindLostData = false;
    bool enableButtonFindFiles = false;
    bool enableButtonWipe = false;
    bool enableButtonSave = false;
    bool enableBtnUpdate = false;
    bool enableAboutBtnUpdate = false;
    bool enableMenuUpdate = false;
    int32_t LeftToolbarColor = 0;
    int32_t ToolBar1Color = 0;
    int32_t MinWidth = 0;
    int32_t MinHeight = 0;
    int32_t startupwidth = 0;
    int32_t startupheight = 0;
    int32_t Seperator1Width = 0;
    int32_t Seperator3Width = 0;
    int32_t Toolbar1Height = 0;
    bool defaultMenuCondGood = false;
    bool defaultMenuCondFair = false;
    bool defaultMenuCondPoor = false;
    bool defaultMenuCondUnknown = false;
    bool aboutDlgLogoTransparent = false;
    bool mainMenuLogoTransparent = false;
    bool u3onlyremovabledrives = false;
    bool onlyremovabledrives = false;
    int32_t LostMinSizeDefault = 0;
    int32_t LostMaxSizeDefault = 0;
};

// The settings interface handed to the edition library.
class TOEMIniabstract : public TOEMSettings {
public:
    virtual ~TOEMIniabstract() = default;
    // A value of the file (at most 255 bytes), or Default when the key is missing.
    virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                   const std::string& Default) = 0;
    virtual int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) = 0;
    virtual bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) = 0;
    virtual void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) = 0;
    virtual void WriteBool(const std::string& Section, const std::string& Ident, bool Value) = 0;
    virtual void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) = 0;
    virtual TOEMApplication* GetApplication() = 0;
    virtual TDebugBox* GetDebugBox() = 0;
    virtual TTranslation* GetTranslation() = 0;
    virtual TMemIniFile* GetIniFile() = 0;
    virtual void UpdateFile() = 0;
};

// The edition object of the library.
class TOEMLibAbstract {
public:
    virtual ~TOEMLibAbstract() = default;
    // Starts the edition's update; 0 when nothing was started.
    virtual int RunUpdate() = 0;
    // Start-up hook; -1 ends the program.
    virtual int Init() = 0;
    // Called once the user-interface language is set; -1 ends the program.
    virtual int RunAfterLanguageIsSet() = 0;

    std::string Version;
};

// The library's exports, with C linkage.
extern "C" {
using TSetOemIniClass = TOEMIniabstract* (*)(TOEMIniabstract* Ini);
using TGetOemLibVersion = bool (*)(std::string& Version);
using TGetOemLib = TOEMLibAbstract* (*)();
}

}  // namespace rec
