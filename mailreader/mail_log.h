// The mail reader's activity log: readers write lines here, the mail window
// (or a test) receives them.
#pragma once

#include <functional>
#include <string>

namespace rec::mail {

using ActivityLogHandler = std::function<void(const std::string&)>;

// Sends one text to the activity log; nothing happens without a handler.
void AddLogLine(const std::string& text);
// Installs the receiver of the log lines (an empty handler removes it).
void SetActivityLogHandler(ActivityLogHandler handler);

}  // namespace rec::mail
