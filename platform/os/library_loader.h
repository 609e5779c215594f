// Loading shared libraries by the names the system stores. A stored name that
// ends in ".dll" stands for the shared library of the same base name built
// beside the program ("brandlib.dll" -> "brandlib.so").
#pragma once

#include <string>

namespace rec::os {

using HMODULE = void*;

// The system's error codes for a failed load and a missing export.
inline constexpr unsigned ERROR_MOD_NOT_FOUND = 126;
inline constexpr unsigned ERROR_PROC_NOT_FOUND = 127;

// The file that a stored library name stands for.
std::string SharedLibraryFileName(const std::string& Path);

// Loads the library at an absolute path (after the name mapping); null on failure.
HMODULE LoadLibrary(const std::string& Path);
void* GetProcAddress(HMODULE Module, const char* Name);
bool FreeLibrary(HMODULE Module);

// Code of the last failure of the calls above, and the loader's own words for it.
unsigned GetLastLoaderError();
std::string GetLastLoaderMessage();

}  // namespace rec::os
