// The search for mailbox files of one mail client under a start folder. The
// walk never follows a symbolic link, opens only regular files (without
// blocking, so a FIFO or a device never stalls it), reads nothing of the
// system's own mounts (system_mounts.h) but searches the volumes mounted below
// them, visits each folder once and stops at a depth limit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace rec::mail {

// Deepest folder level searched below the start folder.
inline constexpr int kMaxSearchDepth = 64;
// Longest first line read by the mbox test.
inline constexpr size_t kMboxFirstLine = 2047;

// The file's first line (at most kMboxFirstLine bytes) contains "From". A file
// that is not a regular file, cannot be opened or is empty is no mbox.
bool LooksLikeMbox(const std::string& path);

// The sub-folders of folder ("." and ".." and symbolic links not counted).
size_t CountSubfolders(const std::string& folder);

class TMailboxFinder {
public:
    int ClientType = 0;
    // Called on entering each folder (shows it and lets the window work).
    std::function<void(const std::string& folder)> OnFolder;
    // Asked on entering each folder; true stops the walk there.
    std::function<bool()> Cancelled;
    // Called after each sub-folder of the start folder.
    std::function<void()> OnTopFolderDone;
    // Called for each mailbox file found.
    std::function<void(const std::string& path)> OnFound;
    // The mount table the walk goes by (/proc/self/mountinfo when not set).
    std::optional<std::string> MountInfo;

    // Walks folder; a trailing "/" of it is dropped.
    void Run(const std::string& folder);

private:
    struct TVisited;
    void Search(int dirFd, const std::string& folder, int depth, TVisited& visited);
    bool Belongs(int dirFd, const char* name) const;
};

}  // namespace rec::mail
