/*
 * Lets the translation engine treat Qt objects alike: a wrapper finds out by qobject_cast what an
 * object is and reads or sets its caption, hint and font. TranslateWidgets wraps the root, and
 * Owned() gives wrappers for the objects below it. The English texts are stored on the objects
 * themselves at first reading, so a later change of language starts from English and not from the
 * last translation. For this, Captions() and Hint() must both be read before either is set.
 */
#include "app/views/translate_widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include "foundation/translation.h"
#include "platform/ui/plain_text.h"

namespace rec {

namespace {

// The English texts of an element, kept on first sight.
const char* const kSourceCaption = "recSourceCaption";
const char* const kSourceHint = "recSourceHint";

// Returns the text stored under key, or stores current when there is none yet. A button first seen
// as "Open" still gives "Open" after its text was translated. An empty text is stored too, and
// texts set after the first reading do not replace the stored one.
QString Kept(QObject& o, const char* key, const QString& current) {
    const QVariant v = o.property(key);
    if (v.isValid()) return v.toString();
    o.setProperty(key, current);
    return current;
}

std::string ToStd(const QString& s) { return s.toStdString(); }
QString ToQt(const std::string& s) { return QString::fromStdString(s); }

// Holds only a reference, so the object must outlive the wrapper. Nothing is kept in the wrapper
// itself, so a new one can be made for the same object at any time.
class TWidgetElement : public TTranslatable {
public:
    explicit TWidgetElement(QObject& o) : FObject(o) {}

    Kind ComponentKind() const override {
        // The first match wins, so the order matters. A menu is a window of its own and would
        // count as a form if it were tested later. A tree used as a tab page counts as FontOnly,
        // because that test comes before the one for tabs.
        if (qobject_cast<QAction*>(&FObject) || qobject_cast<QMenu*>(&FObject)) return Kind::MenuItem;
        if (qobject_cast<QLabel*>(&FObject)) return Kind::Label;
        if (qobject_cast<QAbstractButton*>(&FObject)) return Kind::Button;
        if (qobject_cast<QGroupBox*>(&FObject)) return Kind::GroupBox;
        if (qobject_cast<QTreeView*>(&FObject) || qobject_cast<QHeaderView*>(&FObject)) return Kind::FontOnly;
        if (TabOwner()) return Kind::TabSheet;
        if (auto* w = qobject_cast<QWidget*>(&FObject); w && w->isWindow()) return Kind::Form;
        return Kind::Other;
    }

    bool HasHint() const override {
        return qobject_cast<QWidget*>(&FObject) || qobject_cast<QAction*>(&FObject);
    }
    std::string Hint() const override { return ToStd(Kept(FObject, kSourceHint, ToolTip())); }
    void SetHint(const std::string& h) override {
        // Translations come from the language file: shown as they stand.
        if (auto* w = qobject_cast<QWidget*>(&FObject)) w->setToolTip(ui::PlainToolTip(ToQt(h)));
        else if (auto* a = qobject_cast<QAction*>(&FObject)) a->setToolTip(ui::PlainToolTip(ToQt(h)));
    }

    std::vector<std::string> Captions() const override { return {ToStd(Kept(FObject, kSourceCaption, Caption()))}; }
    void SetCaptions(const std::vector<std::string>& c) override {
        if (c.empty()) return;
        // One caption per element, so further entries are ignored. The casts follow the order in
        // Caption(), so a text goes back to where it was read. A tool button with a default action
        // differs: its text follows the action, so the action's icon text is set.
        const QString text = ToQt(c[0]);
        if (auto* a = qobject_cast<QAction*>(&FObject)) {
            if (!a->isSeparator()) a->setText(text);  // "-" only names a separator
        }
        else if (auto* m = qobject_cast<QMenu*>(&FObject)) m->setTitle(text);
        else if (auto* l = qobject_cast<QLabel*>(&FObject)) {
            ui::MakePlainLabel(*l);
            l->setText(text);
        }
        else if (auto* t = qobject_cast<QToolButton*>(&FObject); t && t->defaultAction())
            t->defaultAction()->setIconText(text);  // the button shows its command's icon text
        else if (auto* b = qobject_cast<QAbstractButton*>(&FObject)) b->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(&FObject)) g->setTitle(text);
        else if (auto [tabs, index] = TabOwner(); tabs) tabs->setTabText(index, text);
        else if (auto* w = qobject_cast<QWidget*>(&FObject)) w->setWindowTitle(text);
    }

    // Font() and SetFont() use the widget cast without checking it, so call them only when this is
    // true.
    bool HasFont() const override { return qobject_cast<QWidget*>(&FObject) != nullptr; }
    TFontSpec Font() const override {
        const QFont f = qobject_cast<QWidget*>(&FObject)->font();
        // pointSize() is -1 for a font sized in pixels; 8 is reported then.
        return {ToStd(f.family()), f.pointSize() > 0 ? f.pointSize() : 8, f.bold(), 1};
    }
    void SetFont(const TFontSpec& spec) override {
        auto* w = qobject_cast<QWidget*>(&FObject);
        QFont f = w->font();
        f.setFamily(ToQt(spec.Name));
        // A size of 0 or less keeps the widget's present size.
        if (spec.Size > 0) f.setPointSize(spec.Size);
        f.setBold(spec.Bold);
        w->setFont(f);
    }

    std::vector<std::unique_ptr<TTranslatable>> Owned() const override {
        std::vector<std::unique_ptr<TTranslatable>> r;
        // Takes direct children only; deeper ones come from calling Owned() on these. Layouts are
        // children too and come out as Kind::Other with an empty caption. An action that is a
        // child is already listed here, so the parent test below keeps it from appearing twice.
        for (QObject* c : FObject.children()) r.push_back(std::make_unique<TWidgetElement>(*c));
        // Actions added to a widget without being its children belong to it too.
        if (auto* w = qobject_cast<QWidget*>(&FObject))
            for (QAction* a : w->actions())
                if (a->parent() != &FObject) r.push_back(std::make_unique<TWidgetElement>(*a));
        return r;
    }

private:
    struct TabPlace {
        QTabWidget* tabs = nullptr;
        int index = -1;
        explicit operator bool() const { return tabs != nullptr; }
    };
    // The tab widget that shows this widget as a page, if any.
    TabPlace TabOwner() const {
        auto* w = qobject_cast<QWidget*>(&FObject);
        if (!w) return {};
        // Looks at two ancestors at most. A page's parent is the tab widget's inner stack, and the
        // stack's parent is the tab widget, which then gives the index. The stack itself and the
        // tab bar meet the tab widget at the first step, but indexOf returns -1 for them, so they
        // are no pages.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                const int i = tabs->indexOf(w);
                return i >= 0 ? TabPlace{tabs, i} : TabPlace{};
            }
            if (p != w->parentWidget()) break;  // pages sit in the tab widget's stack
        }
        return {};
    }
    QString ToolTip() const {
        if (auto* w = qobject_cast<QWidget*>(&FObject)) return w->toolTip();
        // Without a tooltip of its own, an action returns one that Qt derives from its text.
        if (auto* a = qobject_cast<QAction*>(&FObject)) return a->toolTip();
        return {};
    }
    QString Caption() const {
        if (auto* a = qobject_cast<QAction*>(&FObject)) return a->isSeparator() ? QStringLiteral("-") : a->text();
        if (auto* m = qobject_cast<QMenu*>(&FObject)) return m->title();
        if (auto* l = qobject_cast<QLabel*>(&FObject)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(&FObject)) return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(&FObject)) return g->title();
        // Comes before the window title, so a page yields the text on its tab.
        if (auto [tabs, index] = TabOwner(); tabs) return tabs->tabText(index);
        if (auto* w = qobject_cast<QWidget*>(&FObject)) return w->windowTitle();
        return {};
    }

    QObject& FObject;
};

}  // namespace

void TranslateWidgets(TTranslation& Translation, QObject& Root) {
    // The wrapper lives only for this call, while the stored English texts stay on the objects for
    // the next one.
    TWidgetElement root(Root);
    Translation.TranslateComponent(root);
}

}  // namespace rec
