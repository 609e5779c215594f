/*
 * Sets labels to plain text and escapes tool tips, so that markup in a text is displayed rather
 * than interpreted.
 */
#include "platform/ui/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace rec::ui {

QLabel* NewPlainLabel(QWidget* Parent, const char* ObjectName, const QString& Text) {
    auto* label = new QLabel(Parent);
    label->setObjectName(ObjectName);
    // The format is set before the text, so the label never guesses at its markup.
    MakePlainLabel(*label);
    label->setText(Text);
    return label;
}

void MakePlainLabel(QLabel& Label) {
    Label.setTextFormat(Qt::PlainText);
    Label.setTextInteractionFlags(Qt::NoTextInteraction);
    Label.setOpenExternalLinks(false);
}

QString PlainToolTip(const QString& Text) {
    if (Text.isEmpty()) return Text;
    return Qt::convertFromPlainText(Text, Qt::WhiteSpaceNormal);
}

}  // namespace rec::ui
