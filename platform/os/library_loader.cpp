/*
 * Offers Windows-style loader calls on top of dlopen, dlsym and dlclose. A failed load or lookup
 * leaves its code with the calling thread; success does not reset it, so it means something only
 * right after a null result.
 */
#include "platform/os/library_loader.h"

#include <dlfcn.h>

namespace rec::os {

namespace {
thread_local unsigned lastError = 0;
thread_local std::string lastMessage;

// dlerror forgets its message once read, so the text is copied here for later questions.
void Fail(unsigned code) {
    lastError = code;
    const char* m = ::dlerror();
    lastMessage = m ? m : "";
}

bool EndsWithDll(const std::string& s) {
    if (s.size() < 4) return false;
    std::string ext = s.substr(s.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".dll";
}
}  // namespace

std::string SharedLibraryFileName(const std::string& Path) {
    if (EndsWithDll(Path)) return Path.substr(0, Path.size() - 4) + ".so";
    return Path;
}

HMODULE LoadLibrary(const std::string& Path) {
    const std::string file = SharedLibraryFileName(Path);
    // Only an absolute path: never a search of the loader's path list.
    if (file.empty() || file[0] != '/') {
        lastError = ERROR_MOD_NOT_FOUND;
        lastMessage = "not an absolute path: " + file;
        return nullptr;
    }
    ::dlerror();
    // RTLD_NOW makes an unresolved function fail the load instead of a later call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded afterwards.
    HMODULE h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) Fail(ERROR_MOD_NOT_FOUND);
    return h;
}

void* GetProcAddress(HMODULE Module, const char* Name) {
    if (!Module) {
        lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    ::dlerror();
    void* p = ::dlsym(Module, Name);
    if (!p) Fail(ERROR_PROC_NOT_FOUND);
    return p;
}

bool FreeLibrary(HMODULE Module) { return Module && ::dlclose(Module) == 0; }

unsigned GetLastLoaderError() { return lastError; }
std::string GetLastLoaderMessage() { return lastMessage; }

}  // namespace rec::os
