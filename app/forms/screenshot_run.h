// A picture of the window for looking at it without a person at the screen:
// when RECOVERY_SCREENSHOT names a PNG file, recovery opens the image file
// RECOVERY_SCREENSHOT_IMAGE, selects the folder RECOVERY_SCREENSHOT_FOLDER
// (names below Root joined by '/'), checks that the content list holds each
// name of RECOVERY_SCREENSHOT_ROWS ('|' between them), saves the window as
// that PNG and ends (status 0 when all of it worked). Used by the screenshot test.
#pragma once

#include <string>

namespace rec {

class TMainForm;

// Selects the folder node at Path ("DOCS/SUB") below the Root node, expanding
// the nodes on the way; False when a name is not found.
bool SelectFolderPath(TMainForm& Form, const std::string& Path);

// Starts the run when the environment asks for it.
void StartScreenshotRun(TMainForm& Form);

}  // namespace rec
