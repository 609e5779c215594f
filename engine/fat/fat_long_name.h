// The reading of a long name: the run of long-name entries before a short
// entry, wherever the entries come from (a folder walk or a scan buffer).
#pragma once

#include <functional>
#include <string>

#include "engine/fat/fat_structures.h"

namespace rec {

enum class TLongNameRead { Found, Missing, ReadFailed };

// Entry holds the run's first (last-numbered) entry; Next fetches the entry
// after the one Entry holds into it. Afterwards Entry holds the entry that
// ended the run. Found: Name is the long name of that entry. Missing: the run
// was no name of it (checksum, empty name, not a run start). ReadFailed: Next
// failed, Entry holds the last entry it gave. Origin names the caller in the log.
TLongNameRead ReadLongNameRun(TDirEntry& Entry, std::string& Name, const std::function<bool(TDirEntry&)>& Next,
                              const char* Origin);

}  // namespace rec
