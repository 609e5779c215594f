// The find window over a real FAT16 image made by mkfs.fat and mtools: the
// hits of masks, case, type, size and date against the listing the image
// builder wrote, the options ignored while their panel is closed, more than
// nine hits, impossible stored dates and a name built to make a mask matcher
// backtrack.
#include "app/forms/find_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "app/forms/main_form.h"
#include "engine/model/custom_drive.h"
#include "engine/model/custom_item.h"
#include "foundation/message_box.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/test_application.h"
#include "tests/fixtures/fat_fixture_images.h"

namespace rec {
namespace {

// The expected side of the tests: one line of the listing, with only the fields the counts need.
struct TLiveEntry {
    bool Folder = false;
    std::string Name;  // the last component
    uint64_t Size = 0;
};

// The builder's listing: type, path, size, date, time (tab-separated).
std::vector<TLiveEntry> Live(const std::string& Image) {
    std::vector<TLiveEntry> out;
    // A listing that can't be opened gives an empty vector and no error, so a test that relies on
    // it should check that first.
    std::ifstream f(testing::FatFixtureDir() + "/" + Image + ".live");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string type, path, size;
        std::getline(s, type, '\t');
        std::getline(s, path, '\t');
        std::getline(s, size, '\t');
        // For a path without a slash rfind gives npos, and npos + 1 is 0, so the whole path is
        // kept. The size has to be a number for folders as well, as std::stoull throws on other
        // text.
        out.push_back({type == "D", path.substr(path.rfind('/') + 1), std::stoull(size)});
    }
    return out;
}

std::string Lower(std::string S) {
    // The unsigned char parameter is needed: std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return S;
}

// Opens the FAT16 image in a real main form and drives the dialog through its public controls, so
// a search goes the same way as one started by a user.
class FindDialogTest : public ::testing::Test {
protected:
    FindDialogTest() {
        // Qt needs an application object before the first widget, so this comes ahead of the form.
        ui::TestApplication();
        ::setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
        // Answers each message box with OK so that none waits for a user. The handler it replaces
        // is put back in the destructor.
        FPrevious = SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return IDOK; });
        Form = std::make_unique<TMainForm>();
        // EXPECT and not ASSERT, because the ASSERT macros return from the function and can't be
        // used in a constructor.
        EXPECT_TRUE(Form->OpenImageFile(testing::FatFixtureDir() + "/fat16.img", false));
        Dialog = std::make_unique<TFindDialog>(*Form);
        Entries = Live("fat16");
    }
    ~FindDialogTest() override {
        // The dialog holds a reference to the form and has to go first. The message handler is put
        // back last, so a box raised while the form closes is still answered.
        Dialog.reset();
        Form.reset();
        SetMessageBoxHandler(FPrevious);
    }
    // Runs a search of the Root folder only, as the Start button does.
    int Search(const std::string& Mask) {
        // Puts the main window in the state the dialog expects from its caller, so that a test can
        // see it turned on again.
        Form->setEnabled(false);
        Dialog->Drive = Form->currDrv;
        // Has to come before the boxes are cleared, because Execute ticks the Deleted box again on
        // an ordinary drive.
        Dialog->Execute();
        Dialog->CheckBoxSearchDeleted->setChecked(false);
        Dialog->CheckBoxSearchLost->setChecked(false);
        Dialog->EditName->setText(QString::fromStdString(Mask));
        Dialog->StartFinding();
        return Dialog->HitCount;
    }
    size_t Count(const std::function<bool(const TLiveEntry&)>& Pred) const {
        return size_t(std::count_if(Entries.begin(), Entries.end(), Pred));
    }
    // The callback returns true throughout, so the walk isn't cut short and the last item of that
    // name wins. Null if there is none.
    TCustomItem* RootItem(const std::string& Name) const {
        TCustomItem* found = nullptr;
        Form->currDrv->Root->ForEachChild(
            [&](TCustomItem& Item, void*) {
                if (Item.GetName() == Name) found = &Item;
                return true;
            },
            nullptr);
        return found;
    }
    void OpenOptions() {
        // The click toggles the panel, so without the test a second call would close it again.
        if (!Dialog->UseOptions()) Dialog->ButtonSearchOptionsClick();
    }

    // Declared first and so destroyed last, after the form whose settings may lie in it.
    test_support::TTempDir Temp;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TFindDialog> Dialog;
    std::vector<TLiveEntry> Entries;
    MessageBoxHandler FPrevious;
};

// Covers the three branches: empty text, text without a dot, and text with a dot, which stays as
// typed with or without a star.
TEST(FindMask, Normalised) {
    EXPECT_EQ(NormaliseFindMask(""), "*");
    EXPECT_EQ(NormaliseFindMask("NOTE"), "*NOTE*");
    EXPECT_EQ(NormaliseFindMask("*.TXT"), "*.TXT");
    EXPECT_EQ(NormaliseFindMask("a?c.d"), "a?c.d");
}

TEST_F(FindDialogTest, MasksAndCaseAgainstTheListing) {
    ASSERT_NE(Form->currDrv, nullptr);
    ASSERT_FALSE(Entries.empty());
    // Counts taken from the listing are compared with the dialog's own. In the two masks with a
    // literal 10, the ? stands for one character after the 1; the mask between them finds nothing
    // because it wants ".txt" right after that character.
    struct Case {
        const char* Mask;
        size_t Expected;
    } cases[] = {
        {"", Entries.size()},
        {"*.TXT", Count([](const TLiveEntry& e) { return Lower(e.Name).ends_with(".txt"); })},
        {"report", Count([](const TLiveEntry& e) { return Lower(e.Name).find("report") != std::string::npos; })},
        {"entry number 1?", 10},      // no dot: a part of a name
        {"entry number 1?.txt", 0},  // a dot: the whole name
        {"entry number 1? * name.TXT", 10},
    };
    // The searches follow one another on the same drive, so the count in Searched also shows that
    // each one removed the hits of the last.
    for (const Case& c : cases) {
        EXPECT_EQ(size_t(Search(c.Mask)), c.Expected) << c.Mask;
        EXPECT_EQ(Form->currDrv->Searched->ChildCount(), c.Expected) << c.Mask << ": copies in Searched";
    }
    // Case sensitivity counts only with the options panel open.
    Dialog->CheckBoxCaseSensitive->setChecked(true);
    // The box is ticked but the panel is closed, so REPORT still finds the file. Once the panel is
    // open, only the spelling Report does.
    EXPECT_EQ(Search("REPORT"), 1);
    OpenOptions();
    EXPECT_EQ(Search("REPORT"), 0);
    EXPECT_EQ(Search("Report"), 1);
}

TEST_F(FindDialogTest, MoreThanNineHitsListTheLastNine) {
    // No dot, so the text is searched as a part of the name. All 40 hits are counted while the
    // list keeps 9.
    const int hits = Search("entry number");
    EXPECT_EQ(hits, 40);
    EXPECT_EQ(Dialog->ListBoxFound->count(), 9);
    EXPECT_EQ(Dialog->LabelHits->text().toStdString(), "40");
    // The main window shows the hits and is usable again.
    EXPECT_TRUE(Form->isEnabled());
    ASSERT_NE(Form->SearchedNode, nullptr);
    EXPECT_FALSE(Dialog->isVisible());

    // Escape cancels: the main window comes back.
    Form->setEnabled(false);
    // Execute sets Cancelled back to false, so the true seen below can only come from the Escape
    // key.
    Dialog->Execute();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Dialog.get(), &escape);
    EXPECT_TRUE(Dialog->Cancelled);
    EXPECT_TRUE(Form->isEnabled());
}

TEST_F(FindDialogTest, SizeAndTypeFilterFilesAndExcludeFolders) {
    Dialog->CheckBoxSize->setChecked(true);
    // A minimum of 0 lets every file pass, so once the panel is open the only change in the count
    // comes from the folders dropping out.
    Dialog->SpinEditSize->setValue(0);
    EXPECT_EQ(size_t(Search("")), Entries.size()) << "the panel is closed: no filter";
    OpenOptions();
    const size_t files = Count([](const TLiveEntry& e) { return !e.Folder; });
    EXPECT_EQ(size_t(Search("")), files);
    Dialog->ComboBoxSizeType->setCurrentIndex(1);  // maximum
    // 4 KB are 4096 bytes, and a file of exactly that size still counts.
    Dialog->SpinEditSize->setValue(4);
    EXPECT_EQ(size_t(Search("")), Count([](const TLiveEntry& e) { return !e.Folder && e.Size <= 4096; }));
    // The largest limit does not wrap to a small one.
    Dialog->ComboBoxSizeType->setCurrentIndex(0);
    // 2147483647 * 1024 is 2199023254528 bytes, about 2 TB, which no file on a FAT16 image can
    // reach.
    Dialog->SpinEditSize->setValue(2147483647);
    EXPECT_EQ(Search(""), 0);
    // Turned off again so that the type filter below is tested alone.
    Dialog->CheckBoxSize->setChecked(false);

    // Descriptions depend on the system's MIME database and language, so the row is found by its
    // extension.
    int text = -1;
    for (size_t i = 0; i < Dialog->FileTypes.size(); ++i) {
        const auto& ext = Dialog->FileTypes[i].Extensions;
        if (std::find(ext.begin(), ext.end(), ".txt") != ext.end()) text = int(i);
    }
    ASSERT_GE(text, 0) << "the MIME database knows .txt";
    Dialog->CheckBoxType->setChecked(true);
    Dialog->ComboBoxType->setCurrentIndex(text);
    EXPECT_EQ(size_t(Search("")), Count([](const TLiveEntry& e) { return !e.Folder && Lower(e.Name).ends_with(".txt"); }));
}

// With the options open and every option on, each control lies inside the
// window; the tip has its caption.
TEST_F(FindDialogTest, OpenOptionsFitTheWindow) {
    Form->setEnabled(false);
    Dialog->Drive = Form->currDrv;
    // Opened directly and not through Search, which would hide the window before it could be
    // measured.
    Dialog->Execute();
    OpenOptions();
    for (QCheckBox* c : {Dialog->CheckBoxDate, Dialog->CheckBoxType, Dialog->CheckBoxSize}) c->setChecked(true);
    // Lets the layout settle after the toggles; positions read before that could be the old ones.
    QApplication::processEvents();
    const QRect window = Dialog->rect();
    for (QWidget* w : std::initializer_list<QWidget*>{Dialog->SpinEditSize, Dialog->ComboBoxSizeType,
                                                      Dialog->DateTimePickerDateBetweenTo, Dialog->ComboBoxType}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(w->isVisible());
        // mapTo turns the control's corner into window coordinates, and contains asks for the
        // whole rectangle, not just an overlap.
        EXPECT_TRUE(window.contains(QRect(w->mapTo(Dialog.get(), QPoint(0, 0)), w->size())));
    }
    auto* kb = Dialog->findChild<QLabel*>("LabelKB");
    ASSERT_NE(kb, nullptr);
    // Uses the size hint, the room the full text needs, so a label squeezed by the layout would
    // fail as well.
    EXPECT_TRUE(window.contains(QRect(kb->mapTo(Dialog.get(), QPoint(0, 0)), kb->sizeHint())));
    auto* tip = Dialog->findChild<QLabel*>("LabelTipCaption");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text(), "Tip:");
    // Saves a picture only when the variable is set, and has no part in the result.
    if (const char* shot = std::getenv("FIND_DIALOG_SCREENSHOT")) Dialog->grab().save(shot);
    Dialog->ButtonCancelClick();
}

TEST_F(FindDialogTest, DatesAndImpossibleStoredDates) {
    OpenOptions();
    Dialog->CheckBoxDate->setChecked(true);
    Dialog->ComboBoxDateType->setCurrentIndex(1);  // modified
    Dialog->RadioButtonDateBetween->setChecked(true);
    // The builder stamps every file 2021-03-04 05:06.
    Dialog->DateTimePickerDateBetweenFrom->setDateTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6)));
    // Both ends are the same minute, so this passes only if the two bounds are inclusive.
    Dialog->DateTimePickerDateBetweenTo->setDateTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6)));
    const int within = Search("*.*");
    EXPECT_GT(within, 40);
    // Starting one minute later leaves every file out, which shows that the time of day counts and
    // not just the date.
    Dialog->DateTimePickerDateBetweenFrom->setDateTime(QDateTime(QDate(2021, 3, 4), QTime(5, 7)));
    Dialog->DateTimePickerDateBetweenTo->setDateTime(QDateTime(QDate(2021, 4, 1), QTime(0, 0)));
    EXPECT_EQ(Search("*.*"), 0);

    // An entry whose stored date is no date (month 0, day 31 of February) is
    // no match, and the search ends with the window usable.
    TCustomItem* readme = RootItem("README.TXT");
    ASSERT_NE(readme, nullptr);
    // Copied after a search, so it already has the options on and the modified date chosen. Its
    // mask fits README.TXT, so only the date can reject the item.
    TFindCriteria c = Dialog->Criteria;
    // From 0 to a million days, over 2700 years, so a stamp that converts at all would match.
    c.DateFrom = 0;
    c.DateTo = 1e6;
    // A DOS date holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in
    // bits 0 to 4; 41 is 2021. The values are month 0, 31 February and month 13.
    for (uint16_t bad : {uint16_t(0), uint16_t((41 << 9) | (2 << 5) | 31), uint16_t((41 << 9) | (13 << 5) | 1)}) {
        readme->WriteDate = bad;
        EXPECT_FALSE(c.Matches(*readme, false)) << bad;
    }
    // A valid date again, 4 March 2021, so that the time is the only impossible part.
    readme->WriteDate = uint16_t((41 << 9) | (3 << 5) | 4);
    readme->WriteTime = 0xFFFF;  // hour 31
    EXPECT_FALSE(c.Matches(*readme, false));
    Dialog->DateTimePickerDateBetweenFrom->setDateTime(QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
    Dialog->DateTimePickerDateBetweenTo->setDateTime(QDateTime(QDate(2100, 1, 1), QTime(0, 0)));
    // The bad time is still stored, so even a range from 1980 to 2100 finds nothing. That the form
    // is enabled shows the search ran to its end.
    EXPECT_EQ(Search("README.TXT"), 0);
    EXPECT_TRUE(Form->isEnabled());
}

TEST_F(FindDialogTest, AHostileNameDoesNotMakeTheMaskBacktrack) {
    TCustomItem* readme = RootItem("README.TXT");
    ASSERT_NE(readme, nullptr);
    // The name has no b, so the mask has to fail. A matcher that retried each star at each
    // position would have a huge number of combinations to go through.
    readme->SetName(std::string(4000, 'a') + ".TXT");
    // Default criteria have the options off, so the time measured is spent almost wholly on the
    // mask.
    TFindCriteria c;
    c.Mask = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b.TXT";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.Matches(*readme, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace rec
