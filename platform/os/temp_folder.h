// Temporary files: one private folder per run, made with mkdtemp (mode 0700)
// under $TMPDIR (when it is an absolute folder), else /tmp, else the program's
// folder. Files in it are created exclusively, so no name is ever reused or
// reached through a planted link.
#pragma once

#include <string>

namespace rec::os {

// The run's private folder without a trailing '/', made at the first call;
// "" when it cannot be made.
std::string PrivateTempFolder();
// Removes the private folder and the files directly in it (end of the run).
void RemovePrivateTempFolder();
// Creates Path with O_CREAT|O_EXCL|O_NOFOLLOW and the given mode; returns the
// open descriptor (close-on-exec, write-only) or -1 with errno set.
int CreateExclusiveFile(const std::string& Path, unsigned Mode = 0600);

}  // namespace rec::os
