/*
 * Builds the program options in layers: the header's initial values, then the branding settings
 * read by the constructor, then the user's stored values read by Load. One template lists the
 * stored values, and the reader or writer handed to it moves each field from or to the store, so
 * Load and Save share one set of names and one order. The constructor also settles whether that
 * store is the registry or an ini file and where the file lies. Without branding, or with an empty
 * regkey, Load and Save do nothing.
 */
#include "foundation/options.h"

#include "foundation/debug_box.h"
#include "foundation/shell_helpers.h"
#include "foundation/ini_registry_file.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/translation.h"
#include "foundation/utf_text.h"

namespace rec {

namespace {

// Every root other than HKEY_LOCAL_MACHINE maps to the current user. Load and Save both go through
// here, so they address the same key.
os::RegRoot RootOf(const TOEMIni& ini) {
    return ini.regkeyroot == TRegRoot::HKEY_LOCAL_MACHINE ? os::RegRoot::HKEY_LOCAL_MACHINE
                                                          : os::RegRoot::HKEY_CURRENT_USER;
}

// The stored values after "LanguageBaseID", in the order they are read and written.
template <typename Store>
void VisitStored(TOptions& o, Store&& s) {
    // The order matters in registry mode, where reading ends at the first missing value. A name
    // inserted in the middle would cut off everything after it when an older store is read, while
    // one added at the end costs only itself. Ini mode looks up each name separately and does not
    // depend on the order.
    s.Bool("LogDriveAccess", o.LogDriveAccess);
    // Gives 256 separate values, PhysDriveAccess0 to PhysDriveAccess255. If number 5 is missing in
    // the registry, 0 to 4 are taken over and the rest keep their defaults.
    for (int i = 0; i < 256; ++i) s.Bool(Format("PhysDriveAccess%d", i), o.PhysDriveAccess[static_cast<size_t>(i)]);
    s.Bool("UseINT13", o.UseINT13);
    s.Bool("UseINT13EXT", o.UseINT13Ext);
    s.Bool("UseINT25", o.UseINT25);
    s.Bool("EnableWinErrorMsg", o.EnableWinErrorMsg);
    s.Bool("EnableCache", o.EnableCache);
    s.String("FileListFontName", o.FileListFont.Name);
    s.Int("FileListFontSize", o.FileListFont.Size);
    s.Int("FileListFontColor", o.FileListFont.Color);
    s.Int("FileListFontHeight", o.FileListFont.Height);
    s.Int("FileListFontPixelsPerInch", o.FileListFont.PixelsPerInch);
    s.Char("DeletedChar", o.DeletedChar);
    s.Bool("FindLostFiles", o.FindLostFiles);
    s.Bool("SkipWizardOnStart", o.SkipWizardOnStart);
    s.Bool("FindFATData", o.FindFATData);
    s.Bool("FindNTFSData", o.FindNTFSData);
    s.Bool("FindMPEGAudio", o.FindMPEGAudio);
    s.Bool("FindMPEGVideo", o.FindMPEGVideo);
    s.Bool("FindOfficeFiles", o.FindOfficeFiles);
    s.Bool("AnalyseZipFiles", o.AnalyseZipFiles);
    s.Bool("limitLostMaxSize", o.limitLostMaxSize);
    s.Bool("limitLostMinSize", o.limitLostMinSize);
    s.Int("LostMaxSize", o.LostMaxSize);
    s.Int("LostMinSize", o.LostMinSize);
    s.Bool("AutoRenameDuplicates", o.AutoRenameDuplicates);
    s.Bool("findZeroSizeFiles", o.FindZeroSizeFiles);
    s.Bool("rebuildFolderStruc", o.RebuildFolderStruc);
    s.Bool("allowSavingOnSameDevice", o.allowSavingOnSameDevice);
    s.Bool("UseSystemIcons", o.UseSystemIcons);
    s.Bool("IgnoreAllErrors", o.IgnoreAllErrors);
    s.Bool("MountBadDrives", o.MountBadDrives);
    s.Bool("RecoverOriginalTimeStamps", o.RecoverOriginalTimeStamps);
    s.Bool("RecoverOriginalAttributes", o.RecoverOriginalAttributes);
}

// Reads a value into its field. In ini mode a value the file lacks keeps its
// default; in registry mode a missing value raises and ends the reading.
struct Reader {
    TIniRegistryFile& f;
    // The check is needed because an ini read of a missing value gives false, 0 or "" instead of
    // raising, which would overwrite the default.
    bool Skip(const std::string& n) { return f.IniMode() && !f.ValueExists(n); }
    void Bool(const std::string& n, bool& v) {
        if (!Skip(n)) v = f.ReadBool(n);
    }
    void Int(const std::string& n, int32_t& v) {
        if (!Skip(n)) v = f.ReadInteger(n);
    }
    void String(const std::string& n, std::string& v) {
        if (!Skip(n)) v = f.ReadString(n);
    }
    void Char(const std::string& n, char16_t& v) {
        if (Skip(n)) return;
        uint8_t b[2] = {};
        // The low byte comes first, so 5F 00 gives 0x005F, '_'. Any count other than 2 leaves the
        // field as it was.
        if (f.ReadBinaryData(n, b, 2) == 2) v = static_cast<char16_t>(b[0] | (b[1] << 8));
    }
};

// Mirrors Reader's method names and signatures so that VisitStored accepts either one. The
// parameters are non-const references for that reason only; nothing here changes a field.
struct Writer {
    TIniRegistryFile& f;
    void Bool(const std::string& n, bool& v) { f.WriteBool(n, v); }
    void Int(const std::string& n, int32_t& v) { f.WriteInteger(n, v); }
    void String(const std::string& n, std::string& v) { f.WriteString(n, v); }
    void Char(const std::string& n, char16_t& v) {
        // Splitting by shifts fixes the byte order as low byte first, whatever the host uses, to
        // match Reader::Char.
        const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
        f.WriteBinaryData(n, b, 2);
    }
};

}  // namespace

// Empty parts are dropped: "*.JPG; ;*.PCX;" gives "*.JPG" and "*.PCX", and an empty mask gives an
// empty list.
std::vector<std::string> TOptions::SplitMasks(const std::string& Mask) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The start may equal the size after a trailing ';'. The substring is then empty, the search
    // finds nothing and the loop ends.
    while (start <= Mask.size()) {
        const size_t semi = Mask.find(';', start);
        const std::string part(
            Trim(std::string_view(Mask).substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
        if (!part.empty()) parts.push_back(part);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return parts;
}

// The branding object is kept as a plain pointer and used again by Load and Save, so it must
// outlive the options. Constructing options also sets the global DebugLevel to 3.
TOptions::TOptions(TOEMIni* Ini) : FIni(Ini ? Ini : OEMIni) {
    DebugLevel = 3;
    // Turns on 18 of the 256 entries: 0, 1 and 0x80 to 0x8F. The branding has no say in these;
    // only stored values or direct assignment change them.
    for (size_t i = 0; i < PhysDriveAccess.size(); ++i) PhysDriveAccess[i] = i == 0 || i == 1 || (i >= 0x80 && i <= 0x8F);
    if (FIni) {
        const std::string m = "main";
        auto B = [&](const char* key, bool def) { return FIni->ReadBool(m, key, def); };
        auto I = [&](const char* key, int32_t def) { return FIni->ReadInteger(m, key, def); };
        UseINT13 = B("UseINT13", true);
        UseINT13Ext = B("UseINT13Ext", true);
        UseINT25 = B("UseINT25", true);
        EnableWinErrorMsg = B("EnableWinErrorMsg", true);
        EnableCache = B("EnableCache", true);
        SkipWizardOnStart = B("SkipWizardOnStart", false);
        // Branding keys and stored names are separate sets. UseShell32SystemIcons here corresponds
        // to UseSystemIcons in the store, and defaultIgnoreAllErrors to IgnoreAllErrors, so a
        // rename on one side does not carry over to the other.
        UseSystemIcons = B("UseShell32SystemIcons", false);
        // From here to numFATs the settings are not among those VisitStored lists. Save does not
        // write them, and a new object takes them from the branding again.
        skipBadClus = B("skipBadClus", false);
        UseClusBitmap = B("UseClusBitmap", true);
        retryAllBadSec = B("retryAllBadSec", false);
        ignoreAllBadSec = B("ignoreAllBadSec", false);
        AddBadSecAutomatically = B("AddBadSecAutomatically", true);
        hasFAT = B("hasFAT", false);
        useFAT = static_cast<uint8_t>(I("useFAT", 0));
        numFATs = static_cast<uint8_t>(I("numFATs", 0));
        ShowLostDrives = B("ShowLostDrives", true);
        ShowRebuiltDrives = B("ShowRebuiltDrives", true);
        IgnoreAllErrors = B("defaultIgnoreAllErrors", true);
        MountBadDrives = B("MountBadDrives", false);
        FindFATData = B("FindFATData", true);
        FindNTFSData = B("FindNTFSData", true);
        FindLostFiles = B("FindLostFiles", true);
        FindMPEGAudio = B("FindMPEGAudio", false);
        FindMPEGVideo = B("FindMPEGVideo", false);
        FindOfficeFiles = B("FindOfficeFiles", true);
        AnalyseZipFiles = B("AnalyzeZipFiles", true);
        LostMinSize = FIni->LostMinSizeDefault;
        LostMaxSize = FIni->LostMaxSizeDefault;
        limitLostMaxSize = B("limitLostMaxSize", true);
        limitLostMinSize = B("limitLostMinSize", true);
        AutoRenameDuplicates = B("autoRenameDuplicates", true);
        RebuildFolderStruc = B("RebuildFolderStruc", true);
        FindZeroSizeFiles = B("FindZeroSizeFiles", false);
        allowSavingOnSameDevice = B("allowSavingOnSameDevice", false);
        RecoverOriginalTimeStamps = B("RecoverOriginalTimeStamps", true);
        RecoverOriginalAttributes = B("RecoverOriginalAttributes", false);
        FATAnalyser_removeRootDirChildrenCountLess = I("FATAnalyser_removeRootDirChildrenCountLess", 32);
        FATAnalyser_removeIfDrvCountGreater = I("FATAnalyser_removeIfDrvCountGreater", 128);
        tryAllWhenAddingDeletedChildren = B("tryAllWhenAddingDeletedChildren", true);
        tryAllWhenSaving = B("tryAllWhenSaving", true);
        tryAllWhenCreatigStream = B("tryAllWhenCreatigStream", true);
        // This flag and the file name below choose the store itself, so they have to be known
        // before Load can open anything.
        redirectRegistryToDisk = B("redirectRegistryToDisk", false);
        redirectionRegIniFile = FIni->ReadString(m, "redirectionRegIniFile", "%homedir%\\reg.ini");
    } else {
        // The header leaves this field empty, unlike the other defaults, so it needs a value here
        // when there is no branding.
        redirectionRegIniFile = "%homedir%\\reg.ini";
    }
    // Variables are expanded first so that a '\' brought in by an expanded value is converted by
    // the loop as well.
    std::string replaced = ReplaceCmdLineVariables(redirectionRegIniFile);
    // Stored settings write folders with '\'; host paths use '/'.
    for (char& c : replaced)
        if (c == '\\') c = '/';
    redirectionRegIniFile = replaced;
    // Comes last so that U3 mode overrides whatever the branding said about the store.
    if (IsU3()) {
        redirectRegistryToDisk = true;
        redirectionRegIniFile = GetU3OptionsFileName();
    }
}

void TOptions::Load() {
    if (!FIni || FIni->regkey.empty()) return;
    try {
        TIniRegistryFile store(redirectionRegIniFile, redirectRegistryToDisk);
        store.SetRootKey(RootOf(*FIni));
        // Opened without creating the key: on a first run there is none, and the defaults from the
        // constructor stand.
        if (!store.OpenKey(FIni->regkey, false)) return;
        try {
            Reader r{store};
            // Read ahead of the shared list, just as Save writes it. If it is missing in registry
            // mode, nothing else is read.
            r.Int("LanguageBaseID", LanguageBaseID);
            VisitStored(*this, r);
        } catch (const std::exception&) {
            // A missing value ends the reading; what was read stays.
        }
        // The inner catch lets a reading that ended early still reach this call.
        store.CloseKey();
    } catch (const std::exception& e) {
        LogException("TOptions.Load: ", e);
    }
}

void TOptions::Save() {
    if (!FIni || FIni->regkey.empty()) return;
    try {
        TIniRegistryFile store(redirectionRegIniFile, redirectRegistryToDisk);
        store.SetRootKey(RootOf(*FIni));
        // Thrown to the handler below, so a key that cannot be created is reported in the same
        // dialog as a failed write. Load, by contrast, only logs its errors.
        if (!store.OpenKey(FIni->regkey, true)) throw std::runtime_error("Failed to create key " + FIni->regkey);
        // Always written: reading stops at the first missing value, and this is the first.
        if (Translation && Translation->CurrentBaseID > 0) LanguageBaseID = Translation->CurrentBaseID;
        // Without a current translation, the value held since Load, or the initial 0, is written
        // back.
        store.WriteInteger("LanguageBaseID", LanguageBaseID);
        Writer w{store};
        VisitStored(*this, w);
        store.CloseKey();
    } catch (const std::exception& e) {
        ShowErrorDialog(std::string("Could not write to registry: ") + e.what());
    }
}

}  // namespace rec
