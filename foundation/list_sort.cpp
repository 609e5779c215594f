/*
 * Orders strings by strcoll, so the result follows the current LC_COLLATE locale.
 */
#include "foundation/list_sort.h"

#include <cstring>

namespace rec {

void SortStringList(std::vector<std::string>& List) {
    SortList(List, [](const std::string& a, const std::string& b) { return std::strcoll(a.c_str(), b.c_str()); });
}

}  // namespace rec
