/*
 * Checks NameFilters against a table of filter texts and the exact entries expected, including
 * their order, dropped duplicates, a missing pattern list and an empty filter.
 */
#include "platform/ui/file_filter.h"

#include <gtest/gtest.h>

namespace rec::ui {
namespace {

using Strings = std::vector<std::string>;

TEST(FileFilter, EveryExtensionMatchesInBothLetterCases) {
    struct Case {
        const char* Filter;
        Strings Expected;
    } cases[] = {
        {"Text files (*.txt)|*.TXT|All files|*.*", {"Text files (*.txt *.TXT)", "All files (*)"}},
        {"Sessions|*.kwx", {"Sessions (*.kwx *.KWX)"}},
        {"Images|*.img; *.Bin", {"Images (*.img *.IMG *.bin *.Bin *.BIN)"}},
        {"Reports (*.htm)|*.htm;*.HTM", {"Reports (*.htm *.HTM)"}},
        {"No pattern", {"No pattern (*)"}},
        {"", {}},
    };
    // The filter text is printed on failure to tell which case broke.
    for (const Case& c : cases) EXPECT_EQ(NameFilters(c.Filter), c.Expected) << c.Filter;
}

}  // namespace
}  // namespace rec::ui
