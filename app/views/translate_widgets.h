// Translation of Qt windows: each widget is shown to the translation as an
// element of the kind it plays, and keeps its English texts, so translating
// again (after a switch of language) starts from them.
#pragma once

#include <QObject>

namespace rec {

class TTranslation;

// Translates Root and everything it owns (child widgets, actions, menus).
void TranslateWidgets(TTranslation& Translation, QObject& Root);

}  // namespace rec
