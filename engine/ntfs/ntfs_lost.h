// What the search for lost data of an NTFS drive and the NTFS analyser of a
// device scan share: the folders made for the parent numbers of records found
// outside the MFT, the reading of found folders' own indexes and the merging
// of the placeholder folders into the found folders of the same number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/ntfs/ntfs_structures.h"

namespace rec {

class TCustomDirectory;
class THashTable64;
class TNTFSDirectory;
class TStatusDialog;

// The cluster range of a lost-data search, asked of the user when the search
// is started with its range dialog: First and Last come in as the whole range
// and go out as chosen; False is Cancel. Null: the whole range is searched.
using TClusterRangeAsk = std::function<bool(uint64_t& First, uint64_t& Last, uint32_t BytesPerCluster)>;
extern TClusterRangeAsk NtfsClusterRangeAsk;

// A folder standing for record Number: "MFT <n>", for 5 "(Root) MFT 5", with
// an empty child list.
std::unique_ptr<TNTFSDirectory> NewNumberFolder(uint64_t Number);

// The option's file masks, when they are on, accept the name.
bool PassesFileMask(const TFileNameValue& Name);

// A found folder reads its own index (from its record at MFTsec) into a new
// child list: it takes its record number from its first entry when it has
// none; entries of record 16 on that pass the file masks become children
// (each once: DOS names are left out). An entry naming the folder itself is left out.
void ReadLostFolderChildren(TNTFSDirectory& Folder);

// Phase 1: every found folder one level below the folders of Top reads its
// index and is entered in Table under its record number.
void ReadFoundFolders(TCustomDirectory& Top, THashTable64& Table, TStatusDialog* Status, const char* Origin);

// Phase 2: every folder of Top whose record number names a found folder t of
// Table (never one inside itself) moves its children into t and goes away; a
// child of t with the same name (files: and size) makes way, and a moved
// file takes over its record number.
void MergeFoundFolders(TCustomDirectory& Top, THashTable64& Table, TStatusDialog* Status, const char* Origin);

}  // namespace rec
