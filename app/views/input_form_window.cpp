/*
 * Asks for one whole number in a modal dialog that is reused between calls. EnteredValue parses
 * the edit's text and tests it against the allowed range; it drives the OK button while typing,
 * guards the click and supplies the result. FAllowed must therefore be set before the text is
 * checked.
 */
#include "app/views/input_form_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <charconv>

#include "engine/dialogs/dialog_texts.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

TInputFormWindow::TInputFormWindow() : QDialog(nullptr) {
    setObjectName("InputForm");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(352, 107);
    PromptLabel = ui::NewPlainLabel(this, "PromptLabel");
    PromptLabel->setWordWrap(true);
    PromptLabel->setGeometry(40, 8, 289, 30);
    InputEdit = new QLineEdit(this);
    InputEdit->setObjectName("InputEdit");
    InputEdit->setGeometry(32, 42, 297, 23);
    OKBtn = new QPushButton(QString::fromStdString(DialogText("&OK")), this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(96, 74, 75, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QString::fromStdString(DialogText("&Cancel")), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(181, 74, 75, 25);
    connect(InputEdit, &QLineEdit::textChanged, this, [this] { InputEditChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

// Accepts an optional sign and digits with spaces around them. Empty text, trailing characters as
// in "12a" and numbers too large for int give no value.
std::optional<int> TInputFormWindow::ParseNumber(const std::string& Text) {
    size_t b = 0, e = Text.size();
    while (b < e && Text[b] == ' ') ++b;
    while (e > b && Text[e - 1] == ' ') --e;
    const char* first = Text.data() + b;
    const char* last = Text.data() + e;
    // from_chars knows no plus sign, so "+5" is read as "5". In "+-5" the plus stays and makes the
    // parse fail; a lone "+" fails too.
    if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || end != last) return std::nullopt;
    return value;
}

std::optional<int> TInputFormWindow::EnteredValue() const {
    const std::optional<int> value = ParseNumber(InputEdit->text().toStdString());
    if (!value || !FAllowed.Accepts(*value)) return std::nullopt;
    return value;
}

void TInputFormWindow::InputEditChange() { OKBtn->setEnabled(EnteredValue().has_value()); }

void TInputFormWindow::OKBtnClick() {
    if (EnteredValue()) accept();
}

bool TInputFormWindow::Execute(const std::string& Caption, const std::string& Prompt, int& Value) {
    return ExecuteInRange(Caption, Prompt, Value, TInputRange{});
}

bool TInputFormWindow::ExecuteInRange(const std::string& Caption, const std::string& Prompt, int& Value,
                                      const TInputRange& Allowed) {
    FAllowed = Allowed;
    setWindowTitle(QString::fromStdString(Caption));
    PromptLabel->setText(QString::fromStdString(Prompt));
    // setText signals a change just when the text differs. The same number may come with a new
    // range, so the OK button is updated explicitly afterwards.
    InputEdit->setText(QString::number(Value));
    InputEditChange();
    InputEdit->selectAll();
    InputEdit->setFocus();
    // Moves the dialog's centre onto that of the main window, if it is visible.
    if (const QWidget* main = ui::MainWindow(); main && main->isVisible())
        move(main->frameGeometry().center() - rect().center());
    // Value is written after an accepted, valid entry; on Cancel the caller's number stays as it
    // was.
    if (ui::Ui().RunModal(*this) != QDialog::Accepted) return false;
    const std::optional<int> value = EnteredValue();
    if (!value) return false;
    Value = *value;
    return true;
}

}  // namespace rec
