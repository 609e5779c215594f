#include "app/views/main_form_icons.h"

#include <gtest/gtest.h>

#include "foundation/options.h"
#include "foundation/shell_helpers.h"

namespace rec {
namespace {

TEST(MainFormIcons, OwnPicturesOrTheSystemsFileAndFolderIcons) {
    TOptions options(nullptr);
    const std::vector<std::string>& names = GetSystemImageList(false)->IconNames;
    for (int index = 0; index <= 8; ++index) {
        SCOPED_TRACE(index);
        options.UseSystemIcons = false;
        EXPECT_EQ(MainFormIconIndex(index, options), index);
        options.UseSystemIcons = true;
        const int shown = MainFormIconIndex(index, options);
        ASSERT_GE(shown, 0);
        ASSERT_LT(static_cast<size_t>(shown), names.size());
        // The two file pictures take a text file's icon; every other one, the
        // found file of the "Searched" node included, the folder's.
        EXPECT_EQ(names[static_cast<size_t>(shown)], index <= 1 ? "text-x-generic" : "folder");
    }
    EXPECT_EQ(MainFormIconIndex(9, options), 9);
    EXPECT_EQ(MainFormIconIndex(-1, options), -1);
}

}  // namespace
}  // namespace rec
