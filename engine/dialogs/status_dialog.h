// The progress window of every long operation. The operation feeds it counts,
// asks it when the user interface may be refreshed, pumps the main window's
// messages then and tests Cancelled:
//
//   StatusDialog->Start(...); StatusDialog->Total = n; StatusDialog->Step = 1;
//   StatusDialog->UpdateInterval = 500;
//   for (...) {
//       ... one unit ...; StatusDialog->StepIt();
//       if (StatusDialog->NeedsRefresh()) {
//           ProcessMainFormMessages();
//           if (StatusDialog->Cancelled) break;
//       }
//   }
//   StatusDialog->Close();
//
// The rules live here; the window is a view that shows what they decide and
// reports the Cancel button, the close box and activation back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rec {

class IStatusView {
public:
    virtual ~IStatusView() = default;
    virtual void SetCaption(const std::string& Title) = 0;
    // Line 1 to 4 above the bar.
    virtual void SetLine(int Line, const std::string& Text) = 0;
    virtual void SetTimeText(const std::string& Text) = 0;
    virtual void SetBarVisible(bool Visible) = 0;
    virtual void SetBarPosition(int Percent) = 0;
    virtual void SetAnimationVisible(bool Visible) = 0;
    virtual void ShowFrame(uint32_t Frame) = 0;
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
};

class TStatusDialog {
public:
    using TTickClock = std::function<uint32_t()>;
    static constexpr uint32_t AnimFrames = 29;
    static constexpr uint32_t TimeStepInterval = 2000;

    // Without a clock the system's tick count is used.
    explicit TStatusDialog(TTickClock Clock = nullptr);

    void SetView(IStatusView* View);
    IStatusView* View() const { return FView; }

    uint8_t Cancelled = 0;
    uint64_t Position = 0;
    uint64_t Total = 0;  // 0: the bar does not move
    uint64_t Step = 1;
    uint64_t UpdateInterval = 500;
    uint32_t LastRefresh = 0;   // 0: no refresh yet
    uint32_t LastTimeStep = 0;  // 0: no time step yet
    uint32_t Elapsed = 0;
    uint8_t ShowTime = 0;
    uint8_t ForceRefresh = 0;
    std::string Title;
    uint32_t AnimFrame = 1;

    // Called with false while the window is active and with true when it is
    // left, for the windows besides the main window that it keeps off (the wizard).
    std::function<void(bool Enabled)> OnOtherWindowsEnabled;

    // Begins a run: clears Cancelled, sets the texts and shows the window.
    void Start(const std::string& ATitle, const std::string& Text1, const std::string& Text2,
               const std::string& Text3, const std::string& Text4, bool ShowBar, bool AShowTime,
               bool ShowAnimation);
    void Reset();
    void SetShowTime(bool Value) { ShowTime = Value ? 1 : 0; }
    // The time up to the next refresh (a question box, say) is not counted.
    void PauseTimeEstimate() { LastTimeStep = 0; }
    void StepIt() { Advance(Step); }
    void Advance(uint64_t Amount);
    bool NeedsRefresh();
    // Replaces the texts that are not empty.
    void SetTexts(const std::string& ATitle, const std::string& Text1, const std::string& Text2,
                  const std::string& Text3, const std::string& Text4);
    void Show();
    void Close();

    // Handlers of the window.
    void CancelBtnClick() { Cancelled = 1; }
    void FormClose() { Cancelled = 1; }
    void FormShow() { Cancelled = 0; }
    void FormActivate();
    void FormDeactivate();

    // The remaining-time text for the current counts.
    std::string RemainingTimeText() const;
    int BarPercent() const;

private:
    bool IntervalPassed(uint32_t Now) const;
    void UpdateBar();
    void UpdateTime(uint32_t Now);
    void NextFrame();

    TTickClock FClock;
    IStatusView* FView = nullptr;
};

// The program's one progress window; null until the start-up creates it.
extern TStatusDialog* StatusDialog;

}  // namespace rec
