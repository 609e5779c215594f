/*
 * Tests bitmap loading and assignment on a small made-up resources folder, then inspects the
 * pictures of the real edition. The fixture replaces the message box by a handler that collects
 * the texts, so a test can check both that an error was reported and that none was.
 */
#include "app/views/branding_resources.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/crypted_file_stream.h"
#include "foundation/message_box.h"
#include "foundation/oem_ini.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/test_application.h"

using namespace rec;

namespace {

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because Qt widgets and pixmaps need an application object.
        ui::TestApplication();
        { TCryptedFileStream f(dir / "oemconfig.ini", fmCreate); }
        std::filesystem::create_directories(dir / "Resources");
        // An 8 by 4 picture, all magenta except for one black pixel at (0, 0), so the tests have
        // one place that must stay opaque and many that must be clear.
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 255));
        image.setPixel(0, 0, qRgb(0, 0, 0));
        image.save(QString::fromStdString(dir / "Resources/buttonAbout.bmp"), "BMP");
        std::ofstream(dir / "Resources/broken.bmp") << "not a bitmap";
        ini = std::make_unique<TOEMIni>(dir.Path());
        SetMessageBoxHandler([this](const std::string& t, const std::string&, unsigned) {
            shown.push_back(t);
            return IDOK;
        });
    }
    // The handler captures this fixture and must be removed before the fixture is destroyed.
    void TearDown() override { SetMessageBoxHandler(nullptr); }
    test_support::TTempDir dir;
    std::unique_ptr<TOEMIni> ini;
    std::vector<std::string> shown;
};

TEST_F(ResourcesTest, TargetsTakeTheBitmapByTheirKind) {
    QLabel label;
    AssignResource(*ini, "buttonabout.bmp", &label);  // any letter case
    EXPECT_EQ(label.size(), QSize(8, 4));
    // The key colour is clear on a label too, not a magenta frame.
    const QImage onLabel = label.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(onLabel.pixel(3, 2)), 0);
    EXPECT_EQ(qAlpha(onLabel.pixel(0, 0)), 255);
    QPushButton button;
    AssignResource(*ini, "buttonAbout.bmp", &button);
    EXPECT_FALSE(button.icon().isNull());
    TImageList list;
    AssignResource(*ini, "buttonAbout.bmp", list);
    ASSERT_EQ(list.Images.size(), 1u);
    EXPECT_FALSE(list.Images[0].mask().isNull());
    QObject other;
    AssignResource(*ini, "buttonAbout.bmp", &other);
    // The count of one also shows that the label, button and list assignments above raised no
    // message.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Cannot assign resource buttonAbout.bmp to unknown class: QObject");
}

TEST_F(ResourcesTest, MissingBitmapChangesNothingAndBrokenOneIsReported) {
    QLabel label("text");
    const QSize before = label.size();
    AssignResource(*ini, "smfile.bmp", &label);
    EXPECT_EQ(label.text(), "text");
    EXPECT_EQ(label.size(), before);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(LoadBitmap(*ini, "broken.bmp").isNull());
    ASSERT_EQ(shown.size(), 1u);
    // Only the start of the message is compared, since the rest is the image reader's own error
    // text.
    EXPECT_EQ(shown[0].rfind("Error loading resource file broken.bmp: ", 0), 0u);
}

// The default edition's pictures are drawn icons: every glyph has clear
// pixels and many colours (a flat square has three or four), every large picture a
// gradient.
TEST(EditionPictures, AreDrawnFromTheIconTheme) {
    ui::TestApplication();
    const std::filesystem::path dir = std::filesystem::path(RECOVERY_PROGRAM_DIR) / "resources";
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const QImage image(QString::fromStdString(entry.path().string()));
        ASSERT_FALSE(image.isNull());
        // Collects the distinct colours other than magenta, while the magenta pixels are counted
        // apart.
        std::set<QRgb> colours;
        int clear = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The mask drops the alpha byte, so an opaque magenta pixel, 0xFFFF00FF, compares
                // equal to 0xFF00FF.
                const QRgb px = image.pixel(x, y) & 0xFFFFFF;
                if (px == 0xFF00FF) {
                    ++clear;
                } else {
                    colours.insert(px);
                }
            }
        }
        EXPECT_GT(colours.size(), 8u);
        // Pictures up to 48 pixels wide count as glyphs and need at least one magenta pixel; the
        // main background is exempt at any width.
        if (image.width() <= 48 && name != "mainbackground.bmp") {
            EXPECT_GT(clear, 0) << "a glyph has a clear background";
        }
        ++pictures;
    }
    // Without this check an empty folder would pass, because the loop would have tested nothing.
    EXPECT_GT(pictures, 0);
}

}  // namespace
