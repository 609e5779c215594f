// Text from outside the program (a medium, a session file, a language file, a
// mail) is shown as it stands. Qt guesses whether a label's or a message box's
// text is markup, and markup such as <img src=...> makes it read the file it
// names; so every window shows such text through these helpers, and only the
// program's own fixed markup is ever rich text.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace rec::ui {

// A label that shows its text as plain text, whatever the text holds.
QLabel* NewPlainLabel(QWidget* Parent, const char* ObjectName, const QString& Text = QString());
// Makes an existing label show its text as plain text.
void MakePlainLabel(QLabel& Label);
// A tool tip that shows Text as it stands (tool tips know no plain-text
// format: the text is escaped into markup of its own). Empty stays empty.
QString PlainToolTip(const QString& Text);

}  // namespace rec::ui
