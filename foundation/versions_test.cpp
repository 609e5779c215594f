/*
 * Checks version comparison and the integer parser beneath it, then the list sorting helpers. The
 * sorts run over random, ordered, reversed and constant lists, and once with a comparator that
 * contradicts itself.
 */
#include "foundation/versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>

#include "foundation/format.h"
#include "foundation/list_sort.h"

using namespace rec;

TEST(Versions, CompareTable) {
    struct Case {
        const char* A;
        const char* B;
        int Result;
    };
    const Case cases[] = {
        {"2.0.1.3", "2.0.1.10", -1}, {"2.0.1.10", "2.0.1.3", 1}, {"2.0.1.3", "2.0.1.3", 0},
        {"3.0.0.0", "2.9.9.9", 1},   {"2.1", "2.0.1.3", -2},     {"2.0.1.3", "2.0.1.3.4", -2},
        {"", "2.0.1.3", -2},         {"1. 2.3.4", "1.2.3.4", 0},  // blanks around a part are allowed
    };
    for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.A, c.B), c.Result) << c.A << " vs " << c.B;
    // The first two parts are equal, so the comparison gets as far as the x.
    EXPECT_THROW(CompareVersions("2.0.x.3", "2.0.1.3"), EConvertError);
    // Adjacent dots still make four parts, so the empty one reaches StrToInt and throws instead of
    // giving -2.
    EXPECT_THROW(CompareVersions("2..1.3", "2.0.1.3"), EConvertError);
    EXPECT_THROW(CompareVersions("2.0.1.99999999999", "2.0.1.3"), EConvertError);
}

TEST(Versions, StrToInt) {
    EXPECT_EQ(StrToInt("-17"), -17);
    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    EXPECT_THROW(StrToInt("2147483648"), EConvertError);
    EXPECT_THROW(StrToInt("-"), EConvertError);
    EXPECT_THROW(StrToInt("12a"), EConvertError);
}

TEST(ListSort, SortsAnyOrderAndSurvivesABadComparator) {
    // The fixed seed makes each run sort the same lists.
    std::mt19937 rng(7);
    for (size_t n : {0u, 1u, 2u, 3u, 10u, 1000u}) {
        std::vector<int> v(n);
        // Only 50 different values are possible, so the list of 1000 must hold duplicates.
        for (auto& x : v) x = static_cast<int>(rng() % 50);
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        // Subtracting is a valid comparison here because the values are small and cannot overflow
        // an int.
        SortList(v, [](int a, int b) { return a - b; });
        EXPECT_EQ(v, expected) << n;
    }
    std::vector<int> sorted(500), reversed(500), same(500, 4);
    for (int i = 0; i < 500; ++i) sorted[static_cast<size_t>(i)] = i, reversed[static_cast<size_t>(i)] = 500 - i;
    for (auto* v : {&sorted, &reversed, &same}) {
        SortList(*v, [](int a, int b) { return a - b; });
        EXPECT_TRUE(std::is_sorted(v->begin(), v->end()));
    }
    // A comparator that answers at random must not lead the walk outside the list.
    std::vector<int> v(300, 1);
    // The answers are -1, 0 or 1 regardless of the arguments, so no order can be expected and only
    // the size is checked.
    SortList(v, [&rng](int, int) { return static_cast<int>(rng() % 3) - 1; });
    EXPECT_EQ(v.size(), 300u);
}

TEST(ListSort, StringListByLocaleComparison) {
    // The expected order relies on the C locale, which compares byte values and so puts capitals
    // before small letters.
    std::setlocale(LC_COLLATE, "C");
    std::vector<std::string> list = {"beta", "Alpha", "alpha", "Beta", ""};
    SortStringList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"", "Alpha", "Beta", "alpha", "beta"}));
}
