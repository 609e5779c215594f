/*
 * Starts and stops the branding system. InitOEMSystem creates the settings object, fills it and
 * passes the library name it finds there to LoadOemLib, which binds the library and runs its Init.
 * A failed start can leave the globals partly set, so DoneOEMSystem is needed after failure as
 * well as success, and before another InitOEMSystem.
 */
#include "foundation/oem_main.h"

#include "foundation/debug_box.h"
#include "foundation/message_box.h"
#include "foundation/versions.h"

namespace rec {

TOEMIni* OEMIni = nullptr;
os::HMODULE OemLibHandle = nullptr;
TOEMLibAbstract* OemLib = nullptr;

namespace {

const char* const kVersionMessage = "Please use brandlib.dll fileversion >= 2.0.1.3.";

[[noreturn]] void VersionHalt() {
    ShowErrorDialog(kVersionMessage);
    Halt(1);
}

}  // namespace

unsigned LoadOemLib(const std::string& Name) {
    try {
        OemLibHandle = os::LoadLibrary(OEMIni->ProgramDir() + Name);
        if (!OemLibHandle) {
            DebugLog("LoadOemLib: " + os::GetLastLoaderMessage(), 1);
            return os::GetLastLoaderError();
        }
        auto getVersion = reinterpret_cast<TGetOemLibVersion>(os::GetProcAddress(OemLibHandle, "GetOemLibVersion"));
        // A library that cannot tell its version is treated as too old and halts, whereas the
        // other missing exports return an error code.
        if (!getVersion) VersionHalt();
        auto getLib = reinterpret_cast<TGetOemLib>(os::GetProcAddress(OemLibHandle, "GetOemLib"));
        if (!getLib) return os::GetLastLoaderError();
        auto setIni = reinterpret_cast<TSetOemIniClass>(os::GetProcAddress(OemLibHandle, "SetOemIniClass"));
        if (!setIni) return os::GetLastLoaderError();

        // The library receives the settings before it is asked for its edition object, and so
        // before Init runs.
        setIni(OEMIni);
        OemLib = getLib();
        // A library without an edition object cannot serve: it is a load error.
        if (!OemLib) return os::ERROR_PROC_NOT_FOUND;
        std::string version;
        getVersion(version);
        OemLib->Version = version;
        if (CompareVersions(version, kMinOemLibVersion) == -1) VersionHalt();
        if (OemLib->Init() == -1) Halt(1);
        return 0;
    } catch (const EProgramHalted&) {
        // A halt must pass through to the caller, not turn into an error code.
        throw;
    } catch (const std::exception& e) {
        ShowErrorDialog(e.what());
        return 255;
    }
}

bool InitOEMSystem(const std::string& ProgramDir, TOEMApplication* Application) {
    try {
        DebugLog("InitOEMSystem...", 2);
        OEMIni = new TOEMIni(ProgramDir, Application);
        if (!OEMIni->IniFile()) return false;
        OEMIni->ReadSettings();
        const std::string name = OEMIni->ReadString("main", "oemlibname", "");
        const unsigned code = LoadOemLib(name);
        if (code == 0) return true;
        // For code 255 this is a second box, as LoadOemLib has already shown the exception's text.
        MessageBox("Error loading " + name + ".", "DLL Error " + std::to_string(code), MB_OK);
        return false;
    } catch (const EProgramHalted&) {
        throw;
    } catch (const std::exception& e) {
        DebugLog(ExceptionText("InitOEMSystem: ", e), 1);
        return false;
    }
}

void DoneOEMSystem() {
    // The order matters: the edition object's code lives in the library, and the library was given
    // OEMIni, so the settings are deleted last.
    OemLib = nullptr;
    if (OemLibHandle) os::FreeLibrary(OemLibHandle);
    OemLibHandle = nullptr;
    delete OEMIni;
    OEMIni = nullptr;
}

}  // namespace rec
