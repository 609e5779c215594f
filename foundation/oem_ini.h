// The branding settings: "oemconfig.ini" beside the program, stored scrambled,
// read once into the fields of TOEMSettings and kept open for direct reads.
#pragma once

#include <memory>
#include <string>

#include "foundation/oem_interfaces.h"

namespace rec {

class TEncryptedIniFile;

// The program's application object as the edition library sees it: its
// message boxes are the program's own (MessageBox, through the handler the
// program registered).
TOEMApplication& HostApplication();

class TOEMIni : public TOEMIniabstract {
public:
    // Opens ProgramDir + "oemconfig.ini"; on failure logs and leaves IniFile null.
    // Without an Application the library is given HostApplication, so that its
    // error dialogs always reach the user.
    explicit TOEMIni(const std::string& ProgramDir, TOEMApplication* Application = nullptr);
    ~TOEMIni() override;

    // Fills the settings fields from section "main".
    void ReadSettings();

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) override;
    int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) override;
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) override;
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value) override;
    void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) override;
    TOEMApplication* GetApplication() override { return FApplication; }
    TDebugBox* GetDebugBox() override;
    TTranslation* GetTranslation() override;
    TMemIniFile* GetIniFile() override;
    void UpdateFile() override;

    // The file of a named bitmap in the "resources" folder (found whatever the
    // letter case of its name); empty when there is none.
    std::string ResourceFileName(const std::string& Name) const;

    TEncryptedIniFile* IniFile() const { return FIniFile.get(); }
    const std::string& ProgramDir() const { return FProgramDir; }

    // The longest value ReadString gives, in bytes.
    static constexpr size_t kMaxValueBytes = 255;

private:
    std::string FProgramDir;
    TOEMApplication* FApplication;
    std::unique_ptr<TEncryptedIniFile> FIniFile;
};

}  // namespace rec
