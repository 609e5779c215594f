// The program options: every user-adjustable setting of the engine and the main
// window, with defaults from the branding settings and the user's values in the
// settings registry or an options ini file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rec {

struct TFontData {
    std::string Name = "Sans Serif";
    int32_t Size = 8;
    int32_t Color = static_cast<int32_t>(0x80000008);  // the window text colour
    int32_t Height = -11;
    int32_t PixelsPerInch = 96;
};

class TOEMIni;

class TOptions {
public:
    // Defaults from Ini (the global OEMIni when null).
    explicit TOptions(TOEMIni* Ini = nullptr);

    void Load();
    void Save();

    int32_t LanguageBaseID = 0;
    std::array<bool, 256> PhysDriveAccess{};
    bool LogDriveAccess = true;
    bool UseINT13 = true;
    bool UseINT13Ext = true;
    bool UseINT25 = true;
    bool EnableWinErrorMsg = true;
    bool EnableCache = true;
    TFontData FileListFont;
    char16_t DeletedChar = u'_';
    bool SkipWizardOnStart = false;
    bool UseSystemIcons = false;
    bool skipBadClus = false;
    bool UseClusBitmap = true;
    bool retryAllBadSec = false;
    bool ignoreAllBadSec = false;
    bool AddBadSecAutomatically = true;
    bool hasFAT = false;
    uint8_t useFAT = 0;
    uint8_t numFATs = 0;
    bool ShowLostDrives = true;
    bool ShowRebuiltDrives = true;
    bool IgnoreAllErrors = true;
    bool MountBadDrives = false;
    bool FindFATData = true;
    bool FindNTFSData = true;
    bool FindLostFiles = true;
    bool FindMPEGAudio = false;
    bool FindMPEGVideo = false;
    bool FindOfficeFiles = true;
    bool AnalyseZipFiles = true;
    int32_t LostMinSize = 0;
    int32_t LostMaxSize = 0x800000;
    bool limitLostMaxSize = true;
    bool limitLostMinSize = true;
    bool AutoRenameDuplicates = true;
    bool FindFilesMask = false;
    std::string FilesMask = "*.JPG; *.PCX; *.GIF; *.BMP; *.PNG; *.TIF";
    std::vector<std::string> FilesMaskList;
    bool RebuildFolderStruc = true;
    bool FindZeroSizeFiles = false;
    bool allowSavingOnSameDevice = false;
    bool RecoverOriginalTimeStamps = true;
    bool RecoverOriginalAttributes = false;
    int32_t FATAnalyser_removeRootDirChildrenCountLess = 32;
    int32_t FATAnalyser_removeIfDrvCountGreater = 128;
    bool tryAllWhenAddingDeletedChildren = true;
    bool tryAllWhenSaving = true;
    bool tryAllWhenCreatigStream = true;
    bool redirectRegistryToDisk = false;
    std::string redirectionRegIniFile;

    // FilesMask split at ';', each part trimmed.
    static std::vector<std::string> SplitMasks(const std::string& Mask);

private:
    TOEMIni* FIni;
};

}  // namespace rec
