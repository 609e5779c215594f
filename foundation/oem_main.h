// Start-up and shut-down of the branding system: the settings object OEMIni and
// the edition library with its edition object OemLib.
#pragma once

#include <string>

#include "foundation/oem_ini.h"
#include "platform/os/library_loader.h"

namespace rec {

extern TOEMIni* OEMIni;
extern os::HMODULE OemLibHandle;
extern TOEMLibAbstract* OemLib;

// The oldest edition library the program works with.
inline constexpr const char* kMinOemLibVersion = "2.0.1.3";

// Opens the branding file of ProgramDir, reads its settings and binds the
// edition library. False stops the program.
bool InitOEMSystem(const std::string& ProgramDir, TOEMApplication* Application = nullptr);
// 0 on success, else an error code (the loader's, or 255 for an exception).
unsigned LoadOemLib(const std::string& Name);
void DoneOEMSystem();

}  // namespace rec
