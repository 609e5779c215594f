// The one-number question. OK is on only while the edit holds a number the
// caller can use.
#pragma once

#include <QDialog>
#include <optional>

#include "engine/dialogs/prompt_dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace rec {

class TInputFormWindow : public QDialog, public TInputForm {
public:
    TInputFormWindow();

    QLabel* PromptLabel;
    QLineEdit* InputEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    bool Execute(const std::string& Caption, const std::string& Prompt, int& Value) override;
    bool ExecuteInRange(const std::string& Caption, const std::string& Prompt, int& Value,
                        const TInputRange& Allowed) override;

    // The decimal number of Text (blanks around it allowed), if it is one.
    static std::optional<int> ParseNumber(const std::string& Text);

private:
    std::optional<int> EnteredValue() const;
    void InputEditChange();
    void OKBtnClick();

    TInputRange FAllowed;
};

}  // namespace rec
