// One small set of value operations over the settings registry or an ini file,
// so the options are written once for both stores.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/registry.h"

namespace rec {

class TMemIniFile;

class TIniRegistryFile {
public:
    TIniRegistryFile(const std::string& FileName, bool UseIniFile);
    ~TIniRegistryFile();
    TIniRegistryFile(const TIniRegistryFile&) = delete;
    TIniRegistryFile& operator=(const TIniRegistryFile&) = delete;

    void SetRootKey(os::RegRoot Root);
    bool OpenKey(const std::string& Key, bool CanCreate);
    void CloseKey();

    bool ValueExists(const std::string& Name);
    // Ini mode: False, 0 or empty when missing. Registry mode: a missing value raises.
    bool ReadBool(const std::string& Name);
    int32_t ReadInteger(const std::string& Name);
    std::string ReadString(const std::string& Name);
    // Bytes read; 0 (nothing read) when the stored value is longer than Size.
    size_t ReadBinaryData(const std::string& Name, void* Buffer, size_t Size);

    void WriteBool(const std::string& Name, bool Value);
    void WriteInteger(const std::string& Name, int32_t Value);
    void WriteString(const std::string& Name, const std::string& Value);
    void WriteBinaryData(const std::string& Name, const void* Buffer, size_t Size);

    bool IniMode() const { return FIniMode; }
    // Ini mode: the section that stands for the open key.
    const std::string& Section() const { return FSection; }

private:
    void IniWrite(const std::string& Name, const std::string& Value);

    os::RegRoot FRoot = os::RegRoot::HKEY_CURRENT_USER;
    bool FIniMode;
    std::unique_ptr<TMemIniFile> FIniFile;
    std::unique_ptr<os::TRegistry> FRegistry;
    std::string FSection;
    bool FModified = false;  // the ini file is written only when a value was set
};

// The program runs from a U3 smart drive (U3_IS_DEVICE_AVAILABLE set and not empty).
bool IsU3();
// The U3 data folder + "/options.ini".
std::string GetU3OptionsFileName();
// Reads the two variables again (the program does it once at start).
void InitU3();

}  // namespace rec
