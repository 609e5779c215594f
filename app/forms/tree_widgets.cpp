/*
 * Adapts a QTreeWidget to the tree interface of the engine. Calls on the view create TQtTreeItem
 * rows, which are both Qt items and engine nodes, and ItemOf leads from the Qt side back to the
 * node, with null for none. Edits take the other way: the delegate asks OnTryEdit before opening
 * an editor and gives the typed text to OnEndEdit. The view does not own the widget or the
 * pictures, so both must outlive their use here.
 */
#include "app/forms/tree_widgets.h"

#include <QHeaderView>
#include <QMetaProperty>
#include <QStyledItemDelegate>

namespace rec {

namespace {

// Opens editors only where the view allows it and hands the typed text over
// instead of writing it.
class TEditDelegate : public QStyledItemDelegate {
public:
    TEditDelegate(TQtTreeView& View, QObject* Parent) : QStyledItemDelegate(Parent), FView(View) {}

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        TQtTreeItem* item = Item(Index);
        // Without an OnTryEdit handler no cell can be edited, whatever the item's flags say.
        if (!item || !FView.OnTryEdit || !FView.OnTryEdit(*item, Index.column())) return nullptr;
        return QStyledItemDelegate::createEditor(Parent, Option, Index);
    }
    void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
        TQtTreeItem* item = Item(Index);
        // The user property is the one Qt marks as an editor's value, such as the text of a line
        // edit, so the editor's class need not be known.
        const QByteArray property = Editor->metaObject()->userProperty().name();
        const std::string text = Editor->property(property.constData()).toString().toStdString();
        if (item && FView.OnEndEdit) FView.OnEndEdit(*item, Index.column(), text);
    }

private:
    TQtTreeItem* Item(const QModelIndex& Index) const {
        return TQtTreeView::ItemOf(FView.Widget().itemFromIndex(Index));
    }
    TQtTreeView& FView;
};

}  // namespace

TTreeNode* TQtTreeItem::GetParent() const { return TQtTreeView::ItemOf(parent()); }

// An index out of range gives null, since child returns null and ItemOf passes it on.
TTreeNode* TQtTreeItem::Item(int Index) const { return TQtTreeView::ItemOf(child(Index)); }

void TQtTreeItem::SetCell(int Column, const std::string& Text) {
    // Columns outside 0 to 64 are ignored without an error.
    if (Column < 0 || Column > 64) return;
    setText(Column, QString::fromStdString(Text));
}

// The number is kept even when no picture fits. Icons are looked up only here, so SetImages has to
// come first; it does not refresh existing items.
void TQtTreeItem::SetImageIndex(int Index) {
    FImageIndex = Index;
    const std::vector<QIcon>* images = FView.Images();
    if (images && Index >= 0 && size_t(Index) < images->size()) setIcon(0, (*images)[size_t(Index)]);
    else setIcon(0, QIcon());
}

TQtTreeView::TQtTreeView(QTreeWidget& Widget) : FWidget(Widget) {
    FWidget.setItemDelegate(new TEditDelegate(*this, &FWidget));
    FWidget.setEditTriggers(QAbstractItemView::EditKeyPressed);
}

TTreeNode* TQtTreeView::AddChild(TTreeNode* Parent, const std::string& Text, TCustomItem* Data) {
    auto* item = new TQtTreeItem(*this);
    // A null Parent fails the cast and makes the item a top-level one.
    if (auto* p = dynamic_cast<TQtTreeItem*>(Parent)) p->addChild(item);
    else FWidget.addTopLevelItem(item);
    item->SetText(Text);
    item->SetData(Data);
    // Decided by the first section at the time of adding; sections added later do not change
    // existing items.
    if (FSections.empty() || FSections[0].Editable) item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

TQtTreeItem* TQtTreeView::AddRow() {
    auto* item = new TQtTreeItem(*this);
    // Lets the view ask for an editor in each column; OnTryEdit then decides.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    FWidget.addTopLevelItem(item);
    return item;
}

void TQtTreeView::BeginUpdate() {
    // Calls may nest: only the outermost pair switches painting off and on, and a surplus
    // EndUpdate does nothing.
    if (FUpdates++ == 0) FWidget.setUpdatesEnabled(false);
}

void TQtTreeView::EndUpdate() {
    if (FUpdates > 0 && --FUpdates == 0) FWidget.setUpdatesEnabled(true);
}

void TQtTreeView::ClearSections() {
    FSections.clear();
    FWidget.setColumnCount(1);
    FWidget.setHeaderLabels({QString()});
}

void TQtTreeView::AddSection(const THeaderSection& Section) {
    FSections.push_back(Section);
    QStringList labels;
    for (auto& s : FSections) labels << QString::fromStdString(s.Caption);
    FWidget.setColumnCount(int(FSections.size()));
    FWidget.setHeaderLabels(labels);
    // The column must exist before it can be sized, so this follows setColumnCount.
    FWidget.header()->resizeSection(int(FSections.size()) - 1, Section.Width);
}

std::vector<TTreeNode*> TQtTreeView::SelectedRows() const {
    // In list order, as the rows stand.
    std::vector<TTreeNode*> rows;
    for (QTreeWidgetItemIterator it(&FWidget, QTreeWidgetItemIterator::Selected); *it; ++it)
        if (auto* i = ItemOf(*it)) rows.push_back(i);
    return rows;
}

TTreeNode* TQtTreeView::FocusedRow() const { return ItemOf(FWidget.currentItem()); }

// Null when nothing or more than one row is selected.
TTreeNode* TQtTreeView::Selected() const {
    const auto items = FWidget.selectedItems();
    return items.size() == 1 ? ItemOf(items.front()) : nullptr;
}

void TQtTreeView::SetImages(const std::vector<QIcon>* Images) { FImages = Images; }

}  // namespace rec
