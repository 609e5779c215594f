#include "engine/devices/device_services.h"

namespace rec {

TDeviceOptions DeviceOptions;
IDeviceProgress* DeviceProgress = nullptr;
void (*DeviceProcessMessages)() = nullptr;
std::string (*DeviceTranslateText)(std::string_view English) = nullptr;

void ProcessMessages() {
    if (DeviceProcessMessages) DeviceProcessMessages();
}

std::string TranslateText(std::string_view English) {
    return DeviceTranslateText ? DeviceTranslateText(English) : std::string(English);
}

}  // namespace rec
