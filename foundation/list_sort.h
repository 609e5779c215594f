// The class library's list sorts: recursive quicksort with the middle element as
// pivot; not stable.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace rec {

// Sorts List with Compare(Item1, Item2) (negative, zero, positive). Lists of
// fewer than two items are left alone. The walk stays inside the list even
// when Compare is inconsistent.
template <typename T, typename Compare>
void SortList(std::vector<T>& List, Compare&& Cmp) {
    if (List.size() < 2) return;
    struct Sorter {
        std::vector<T>& list;
        Compare& cmp;
        void Sort(std::ptrdiff_t lo, std::ptrdiff_t hi) {
            while (lo < hi) {
                const T pivot = list[static_cast<size_t>(lo + (hi - lo) / 2)];
                std::ptrdiff_t i = lo, j = hi;
                do {
                    while (i < hi && cmp(list[static_cast<size_t>(i)], pivot) < 0) ++i;
                    while (j > lo && cmp(list[static_cast<size_t>(j)], pivot) > 0) --j;
                    if (i <= j) {
                        if (i != j) std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
                        ++i;
                        --j;
                    }
                } while (i <= j);
                // Recurse into the smaller side, loop on the larger one.
                if (j - lo < hi - i) {
                    Sort(lo, j);
                    lo = i;
                } else {
                    Sort(i, hi);
                    hi = j;
                }
            }
        }
    } sorter{List, Cmp};
    sorter.Sort(0, static_cast<std::ptrdiff_t>(List.size()) - 1);
}

// Sorts the strings by the locale's case-sensitive comparison.
void SortStringList(std::vector<std::string>& List);

}  // namespace rec
