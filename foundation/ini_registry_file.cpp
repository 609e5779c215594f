/*
 * Offers one set of read and write calls over either the registry or an ini file, chosen once in
 * the constructor; only the matching one of FRegistry and FIniFile is created. In ini mode
 * SetRootKey and then OpenKey settle the section name that later calls use, so they come first, in
 * that order. Writes there set FModified, and CloseKey or the destructor stores the file. The U3
 * functions at the end answer from a cached pair of environment settings.
 */
#include "foundation/ini_registry_file.h"

#include <cstdlib>
#include <vector>

#include "foundation/byte_helpers.h"
#include "foundation/debug_box.h"
#include "foundation/mem_ini_file.h"

namespace rec {

TIniRegistryFile::TIniRegistryFile(const std::string& FileName, bool UseIniFile) : FIniMode(UseIniFile) {
    if (FIniMode) {
        DebugLogF(1, "IniRegistryFile.Create: running in ini-file mode, filename %s", FileName);
        FIniFile = std::make_unique<TMemIniFile>(FileName);
    } else {
        FRegistry = std::make_unique<os::TRegistry>();
    }
}

TIniRegistryFile::~TIniRegistryFile() {
    if (FIniMode) {
        DebugLog("Closing and storing ini-file", 1);
        try {
            if (FModified) FIniFile->UpdateFile();
        } catch (const std::exception& e) {
            // An exception leaving a destructor would end the program, so a failed save is only
            // logged here, while CloseKey lets it through.
            LogException("TIniRegistryFile.Destroy: ", e);
        }
    }
}

void TIniRegistryFile::SetRootKey(os::RegRoot Root) {
    FRoot = Root;
    if (FRegistry) FRegistry->SetRootKey(Root);
}

// In ini mode a section counts as existing only if it holds a name. With CanCreate nothing is
// written yet, and FSection changes even when the result is false.
bool TIniRegistryFile::OpenKey(const std::string& Key, bool CanCreate) {
    if (!FIniMode) return FRegistry->OpenKey(Key, CanCreate);
    FSection = std::string(os::RegRootName(FRoot)) + "\\" + Key;
    std::vector<std::string> names;
    FIniFile->ReadSection(FSection, names);
    return !names.empty() || CanCreate;
}

void TIniRegistryFile::CloseKey() {
    // Writes what was set, so a failure reaches the caller.
    if (FRegistry) {
        FRegistry->CloseKey();
    } else if (FModified) {
        FIniFile->UpdateFile();
        // Cleared only after UpdateFile returns, so a failed save leaves the flag set and the
        // destructor tries again.
        FModified = false;
    }
}

void TIniRegistryFile::IniWrite(const std::string& Name, const std::string& Value) {
    FIniFile->WriteString(FSection, Name, Value);
    FModified = true;
}

bool TIniRegistryFile::ValueExists(const std::string& Name) {
    return FIniMode ? FIniFile->ValueExists(FSection, Name) : FRegistry->ValueExists(Name);
}

bool TIniRegistryFile::ReadBool(const std::string& Name) {
    return FIniMode ? FIniFile->ReadBool(FSection, Name, false) : FRegistry->ReadBool(Name);
}

int32_t TIniRegistryFile::ReadInteger(const std::string& Name) {
    return FIniMode ? FIniFile->ReadInteger(FSection, Name, 0) : FRegistry->ReadInteger(Name);
}

std::string TIniRegistryFile::ReadString(const std::string& Name) {
    return FIniMode ? FIniFile->ReadString(FSection, Name, "") : FRegistry->ReadString(Name);
}

size_t TIniRegistryFile::ReadBinaryData(const std::string& Name, void* Buffer, size_t Size) {
    if (!FIniMode) return FRegistry->ReadBinaryData(Name, Buffer, Size);
    const std::string hex = FIniFile->ReadString(FSection, Name, "");
    uint8_t bytes[128];
    const size_t n = HexToBytes(hex, bytes);
    // Data longer than Size is not cut short: the result is 0 and Buffer stays untouched.
    if (n > Size) return 0;
    std::copy(bytes, bytes + n, static_cast<uint8_t*>(Buffer));
    return n;
}

void TIniRegistryFile::WriteBool(const std::string& Name, bool Value) {
    if (FIniMode) IniWrite(Name, Value ? "1" : "0");
    else FRegistry->WriteBool(Name, Value);
}

void TIniRegistryFile::WriteInteger(const std::string& Name, int32_t Value) {
    if (FIniMode) IniWrite(Name, std::to_string(Value));
    else FRegistry->WriteInteger(Name, Value);
}

void TIniRegistryFile::WriteString(const std::string& Name, const std::string& Value) {
    if (FIniMode) IniWrite(Name, Value);
    else FRegistry->WriteString(Name, Value);
}

void TIniRegistryFile::WriteBinaryData(const std::string& Name, const void* Buffer, size_t Size) {
    if (!FIniMode) {
        FRegistry->WriteBinaryData(Name, Buffer, Size);
        return;
    }
    // Empty data creates no entry and does not mark the file as modified.
    if (Size == 0) return;
    IniWrite(Name, BytesToHexString(Buffer, Size));
}

namespace {
struct U3State {
    bool Flag = false;
    std::string DataPath;
};

U3State ReadU3() {
    U3State st;
    const char* avail = std::getenv("U3_IS_DEVICE_AVAILABLE");
    // Any non-empty text counts as available, even "0".
    st.Flag = avail && *avail;
    if (st.Flag) {
        const char* p = std::getenv("U3_APP_DATA_PATH");
        // A std::string must not be built from a null pointer.
        st.DataPath = p ? p : "";
    }
    return st;
}

U3State& U3() {
    static U3State s = ReadU3();
    return s;
}
}  // namespace

// Replaces the state cached at first use; a later change of the environment is seen only through
// this call.
void InitU3() { U3() = ReadU3(); }

bool IsU3() { return U3().Flag; }

std::string GetU3OptionsFileName() { return U3().DataPath + "/" + "options.ini"; }

}  // namespace rec
