// Translation of Qt windows: each widget is shown to the translation as an
// element of the kind it plays, and keeps its English texts, so translating
// again (after a switch of language) starts from them. Translations come from
// the language file, so a translated label shows plain text and a translated
// tool tip is escaped: a window that needs rich text of its own sets it after.
#pragma once

#include <QObject>

namespace rec {

class TTranslation;

// Translates Root and everything it owns (child widgets, actions, menus).
void TranslateWidgets(TTranslation& Translation, QObject& Root);

}  // namespace rec
