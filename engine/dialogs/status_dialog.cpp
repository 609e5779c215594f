/*
 * Turns counts and clock ticks into a bar percentage, a remaining-time text and animation frames,
 * paced by UpdateInterval. Advance and NeedsRefresh share LastRefresh and ForceRefresh: whichever
 * finds the interval passed updates bar and time, and Advance leaves ForceRefresh set so that the
 * next NeedsRefresh answers true. Those updates pump the main window's messages, which is where a
 * Cancel can arrive. The view may be null; counting and cancelling work without it.
 */
#include "engine/dialogs/status_dialog.h"

#include <algorithm>

#include "engine/dialogs/dialog_texts.h"
#include "engine/dialogs/main_form_services.h"
#include "foundation/format.h"
#include "platform/os/ticks.h"

namespace rec {

TStatusDialog* StatusDialog = nullptr;

TStatusDialog::TStatusDialog(TTickClock Clock) : FClock(std::move(Clock)) {
    if (!FClock) FClock = [] { return static_cast<uint32_t>(os::GetTickCount()); };
}

void TStatusDialog::SetView(IStatusView* View) { FView = View; }

// Only a run with a bar resets the counts. Total, Step and UpdateInterval are not touched, so the
// caller sets them for each run.
void TStatusDialog::Start(const std::string& ATitle, const std::string& Text1, const std::string& Text2,
                          const std::string& Text3, const std::string& Text4, bool ShowBar, bool AShowTime,
                          bool ShowAnimation) {
    if (FView) FView->SetAnimationVisible(ShowAnimation);
    if (ShowBar) {
        if (FView) FView->SetTimeText("");
        Reset();
    } else if (FView) {
        FView->SetBarVisible(false);
    }
    SetShowTime(AShowTime);
    Title = ATitle;
    // A run begins here: a Cancel of an earlier run (or the Close that ended
    // it) never stops this one, and the window is shown without a second call.
    Cancelled = 0;
    if (!FView) return;
    FView->SetCaption(Title);
    FView->SetLine(1, Text1);
    FView->SetLine(2, Text2);
    FView->SetLine(3, Text3);
    FView->SetLine(4, Text4);
    FView->ShowWindow();
}

void TStatusDialog::Reset() {
    if (FView) {
        FView->SetBarPosition(0);
        FView->SetBarVisible(true);
    }
    Position = 0;
    AnimFrame = 1;
    // Zero makes the next interval check pass whatever the clock says.
    LastRefresh = 0;
    LastTimeStep = 0;
    Elapsed = 0;
    ForceRefresh = 1;
}

bool TStatusDialog::IntervalPassed(uint32_t Now) const {
    // The 32-bit difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms, which passes an interval of 500.
    return LastRefresh == 0 || static_cast<uint64_t>(static_cast<uint32_t>(Now - LastRefresh)) >= UpdateInterval;
}

void TStatusDialog::Advance(uint64_t Amount) {
    Position += Amount;
    const uint32_t now = FClock();
    if (!IntervalPassed(now)) return;
    ForceRefresh = 1;
    LastRefresh = now;
    UpdateBar();
    UpdateTime(now);
}

bool TStatusDialog::NeedsRefresh() {
    // A forced refresh only moves the animation on. After Advance the bar and time are already
    // current; after Reset LastRefresh is still 0, so the following call updates them.
    if (ForceRefresh) {
        ForceRefresh = 0;
        NextFrame();
        return true;
    }
    const uint32_t now = FClock();
    if (!IntervalPassed(now)) return false;
    UpdateBar();
    UpdateTime(now);
    ForceRefresh = 0;
    LastRefresh = now;
    NextFrame();
    return true;
}

int TStatusDialog::BarPercent() const {
    if (Total == 0) return 0;
    // A position past the total (a count that grew on the way) keeps the bar full.
    const uint64_t done = std::min(Position, Total);
    return static_cast<int>(Round(static_cast<double>(done) / static_cast<double>(Total) * 100.0));
}

void TStatusDialog::UpdateBar() {
    if (Total != 0 && FView) FView->SetBarPosition(BarPercent());
    ProcessMainFormMessages();
}

std::string TStatusDialog::RemainingTimeText() const {
    constexpr double Unknown = 4294967295.0;  // the estimate while nothing is done
    const uint64_t done = Elapsed / 1000;
    // With 20 of 100 units done after 3 s, the whole is estimated at 15 s and 12 s remain.
    const double estimate =
        Position != 0 ? std::min(Unknown, static_cast<double>(Total) / static_cast<double>(Position) *
                                              static_cast<double>(done))
                      : Unknown;
    const uint64_t total = static_cast<uint64_t>(Round(estimate));
    const uint64_t remaining = total > done ? total - done : 0;
    // 60 s still reads as seconds, 61 s as 1 minute.
    if (remaining < 61) return DialogTextF("Time remaining: %D second(s)", remaining);
    return DialogTextF("Time remaining: %D minute(s)", Round(static_cast<double>(remaining) / 60.0));
}

void TStatusDialog::UpdateTime(uint32_t Now) {
    if (!ShowTime) return;
    // The first update of a run or after a pause only sets the starting point and adds nothing to
    // Elapsed.
    if (LastTimeStep == 0) {
        LastTimeStep = Now;
        return;
    }
    const uint32_t step = Now - LastTimeStep;
    if (step <= TimeStepInterval) return;
    Elapsed += step;
    LastTimeStep = Now;
    if (FView) FView->SetTimeText(RemainingTimeText());
    ProcessMainFormMessages();
}

void TStatusDialog::NextFrame() {
    if (FView) FView->ShowFrame(AnimFrame);
    // Frames run from 1 to AnimFrames, then start at 1 again.
    AnimFrame = AnimFrame >= AnimFrames ? 1 : AnimFrame + 1;
}

void TStatusDialog::SetTexts(const std::string& ATitle, const std::string& Text1, const std::string& Text2,
                             const std::string& Text3, const std::string& Text4) {
    if (!ATitle.empty()) {
        Title = ATitle;
        if (FView) FView->SetCaption(Title);
    }
    const std::string* texts[] = {&Text1, &Text2, &Text3, &Text4};
    for (int i = 0; i < 4; ++i)
        if (!texts[i]->empty() && FView) FView->SetLine(i + 1, *texts[i]);
    ProcessMainFormMessages();
}

void TStatusDialog::Show() {
    FormShow();
    if (FView) FView->ShowWindow();
}

// FormClose sets Cancelled, so a caller that must know whether the user cancelled reads it before
// Close.
void TStatusDialog::Close() {
    FormClose();
    if (FView) FView->HideWindow();
}

void TStatusDialog::FormActivate() {
    if (MainForm) MainForm->SetEnabled(false);
    if (OnOtherWindowsEnabled) OnOtherWindowsEnabled(false);
}

void TStatusDialog::FormDeactivate() {
    if (MainForm) MainForm->SetEnabled(true);
    if (OnOtherWindowsEnabled) OnOtherWindowsEnabled(true);
}

}  // namespace rec
