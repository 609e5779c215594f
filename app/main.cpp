// recovery: the file-recovery program. Start-up so far: the debug log, the
// translation, the branding system with its edition library, the options and
// the language; the windows follow with the user-interface layer.
#include <memory>

#include "foundation/debug_box.h"
#include "foundation/file_version.h"
#include "foundation/oem_main.h"
#include "foundation/options.h"
#include "foundation/program_files.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"
#include "platform/os/temp_folder.h"

using namespace rec;

namespace {

// The language chosen at the first activation of the main window: the branding
// default, else the saved option, else the only language file.
void ChooseLanguage(TOptions& Options) {
    const int32_t brandDefault = OEMIni->ReadInteger("main", "defaultlanguagebaseid", 0);
    bool set = false;
    if (brandDefault > 0) set = Translation->SwitchToLanguage(brandDefault);
    if (!set && Options.LanguageBaseID > 0) set = Translation->SwitchToLanguage(Options.LanguageBaseID);
    if (!set && Translation->LanguageCount() >= 1) set = Translation->SwitchToLanguageByIndex(0);
    if (set) {
        DebugLogF(1, "Recovery: language %s (base id %d)", Translation->CurrentLanguage.dname, Translation->CurrentBaseID);
        Options.Save();
    }
}

}  // namespace

int main(int, char**) {
    TFileVersion version;
    version.ReadFromFile("/proc/self/exe");
    FileVersion = &version;

    auto box = std::make_unique<TDebugBox>();
    DebugBoxInstance = box.get();
    DebugLevel = 3;
    box->OpenLogFile("kvd_session_log.txt");
    DebugLogTime("Recovery: Debug file created", 1);

    DebugLog("Recovery: Creating ttranslation instance", 1);
    auto translation = std::make_unique<TTranslation>();
    Translation = translation.get();
    SetLangAbbrevHook([] { return Translation ? Translation->GetLangAbbrev() : std::string(); });

    try {
        // The edition library shows its errors through the program's message boxes.
        if (!InitOEMSystem(ProgramDir(), &HostApplication())) {
            DebugLogTime("Recovery: FATAL ERROR: InitOEMSystem failed- program halt.", 1);
            return 0;
        }
        if (OEMIni->ReadBool("main", "enableDebugBox", false)) box->SetVisible(true);
    } catch (const std::exception& e) {
        DebugLog(ExceptionText("Recovery: InitOEMSystem ", e), 1);
    }

    if (OEMIni) {
        TOptions options;
        options.Load();
        Translation->ReadLanguageInfos(ProgramDir() + "lif");
        ChooseLanguage(options);
        DebugLog(">READY", 1);
    }

    DebugLog("Recovery: DoneOEMSystem", 1);
    DoneOEMSystem();
    DebugLog("Recovery: free remaining instances", 1);
    SetLangAbbrevHook(nullptr);
    Translation = nullptr;
    os::RemovePrivateTempFolder();
    FileVersion = nullptr;
    return 0;
}
