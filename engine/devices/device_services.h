// What the sector devices need from the rest of the program: the options they
// read, the progress window, the text translation and the main window's message
// pump. The application fills these in at start; tests set their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rec {

// The program options that the devices and device detection read, with the
// options' defaults.
struct TDeviceOptions {
    bool AddBadSecAutomatically = true;
    bool IgnoreAllErrors = true;
    bool ignoreAllBadSec = false;
    bool retryAllBadSec = false;
    bool LogDriveAccess = true;
    std::array<bool, 256> PhysDriveAccess = DefaultPhysDriveAccess();

    static constexpr std::array<bool, 256> DefaultPhysDriveAccess() {
        std::array<bool, 256> a{};
        a[0] = a[1] = true;
        for (int i = 0x80; i <= 0x8F; ++i) a[i] = true;
        return a;
    }
};
extern TDeviceOptions DeviceOptions;

// The progress window as the devices drive it: Start, the three run settings,
// Show, then Advance / NeedsRefresh / Cancelled, and Close.
class IDeviceProgress {
public:
    virtual ~IDeviceProgress() = default;
    virtual void Start(const std::string& Title, const std::string& Text1, const std::string& Text2,
                       const std::string& Text3, const std::string& Text4, bool ShowBar, bool ShowTime,
                       bool ShowAnimation) = 0;
    virtual void SetRun(uint64_t Total, uint64_t Step, uint64_t UpdateInterval) = 0;
    virtual void Show() = 0;
    virtual void Advance(uint64_t Amount) = 0;
    virtual bool NeedsRefresh() = 0;
    virtual bool Cancelled() = 0;
    // Replaces the texts that are not empty.
    virtual void SetTexts(const std::string& Title, const std::string& Text1, const std::string& Text2,
                          const std::string& Text3, const std::string& Text4) = 0;
    virtual void Close() = 0;
};
// Null: long operations run without a progress window.
extern IDeviceProgress* DeviceProgress;

// The main window's message pump; null: nothing to pump.
extern void (*DeviceProcessMessages)();
void ProcessMessages();

// The program's translation of an English text; null: the text itself.
extern std::string (*DeviceTranslateText)(std::string_view English);
std::string TranslateText(std::string_view English);

}  // namespace rec
