/*
 * Holds one process-wide log receiver behind a mutex. The handler runs with that mutex held, so it
 * must not log or install a handler itself.
 */
#include "mailreader/mail_log.h"

#include <mutex>

namespace rec::mail {

namespace {

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

ActivityLogHandler& Handler() {
    static ActivityLogHandler handler;
    return handler;
}

}  // namespace

void AddLogLine(const std::string& text) {
    std::lock_guard lock(LogMutex());
    if (Handler()) Handler()(text);
}

void SetActivityLogHandler(ActivityLogHandler handler) {
    std::lock_guard lock(LogMutex());
    Handler() = std::move(handler);
}

}  // namespace rec::mail
