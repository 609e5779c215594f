// The message boxes of the code without windows (foundation/message_box.h)
// shown through the UI seam.
#pragma once

#include <string>

#include "foundation/message_box.h"

namespace rec {

// A message box of the system's flags through ui::Ui(); returns the system's result.
int UiMessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);

// Routes the message boxes to UiMessageBox for its lifetime.
class TUiMessageBoxes {
public:
    TUiMessageBoxes();
    ~TUiMessageBoxes();
    TUiMessageBoxes(const TUiMessageBoxes&) = delete;
    TUiMessageBoxes& operator=(const TUiMessageBoxes&) = delete;

private:
    MessageBoxHandler FPrevious;
};

}  // namespace rec
