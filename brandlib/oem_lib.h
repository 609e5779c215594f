// The edition object of this library.
#pragma once

#include "foundation/oem_interfaces.h"

namespace rec {

class TOemLib : public TOEMLibAbstract {
public:
    int RunUpdate() override;
    int Init() override;
    int RunAfterLanguageIsSet() override;

    TTranslation* FTranslation = nullptr;
};

// The settings object the host handed over (null until SetOemIniClass).
TOEMIniabstract* OemIni();

}  // namespace rec
