// A run for the screenshot test: with $FERNLIGHT_SCREENSHOT_DIR set, the
// program shows the round window, saves the screen around it as
// launcher-round.png, then shows the launcher dialog with the pointer's texts of
// one button and saves launcher-dialog.png, and ends (exit code 1 on failure).
#pragma once

namespace rec::launcher {

// True when this is a screenshot run; Result is then the program's exit code.
bool RunScreenshots(int& Result);

}  // namespace rec::launcher
