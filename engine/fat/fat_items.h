// Shared pieces of the FAT folder and file rows and lines.
#pragma once

#include <string>

#include "engine/fat/fat_structures.h"
#include "engine/model/custom_item.h"
#include "engine/model/tree_view.h"
#include "foundation/byte_helpers.h"
#include "foundation/dos_date.h"
#include "foundation/format.h"
#include "foundation/shell_helpers.h"

namespace rec {

// Item flag of FAT folders and files: found in a folder whose "." entry names
// another cluster than the one it lies in, so written under another geometry
// than the drive reads it with.
inline constexpr uint32_t ifOtherGeometry = 0x08;

// The date order of the current language (1 day first, 2 year first).
int ListDateMode();
// Creation, last-write and last-access stamps of the entry (access time 0).
void TakeEntryStamps(TCustomItem& Item, const TDirEntry& Entry);
// A leading U+0005 stands for U+00E5.
std::string StoredEntryName(const std::string& Name);
void FillItemRow(TCustomItem& Item, TTreeNode& Row, const std::string& SizeCell, const std::string& ClusterCell,
                 const std::string& ConditionCell);
std::string ItemListLine(TCustomItem& Item, const char* Pattern, const std::string& SizeText, uint32_t Cluster,
                         const std::string& ConditionCell);
// Folders first, then by the column.
int CompareItemColumns(TCustomItem& A, TCustomItem& B, int Column, uint32_t ClusterA, uint32_t ClusterB);

}  // namespace rec
