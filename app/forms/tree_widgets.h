// The two column trees of the main window as the engine sees them (TTreeView,
// TTreeNode): a QTreeWidget whose items are TQtTreeItem. Every text goes in as
// plain item text (item views never interpret markup). An in-place edit is
// handed to OnEndEdit instead of being written into the cell, so the form
// decides what the typed text changes; the cell then shows the item again.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <vector>

#include "engine/model/tree_view.h"

namespace rec {

class TQtTreeView;

class TQtTreeItem : public QTreeWidgetItem, public TTreeNode {
public:
    explicit TQtTreeItem(TQtTreeView& View) : FView(View) {}

    TTreeNode* GetParent() const override;
    int Count() const override { return childCount(); }
    TTreeNode* Item(int Index) const override;
    TCustomItem* Data() const override { return FData; }
    void SetData(TCustomItem* Item) override { FData = Item; }
    std::string Text() const override { return Cell(0); }
    void SetText(const std::string& Text) override { SetCell(0, Text); }
    std::string Cell(int Column) const override { return text(Column).toStdString(); }
    void SetCell(int Column, const std::string& Text) override;
    void SetImageIndex(int Index) override;
    void Collapse() override { setExpanded(false); }
    int ImageIndex() const { return FImageIndex; }

private:
    TQtTreeView& FView;
    TCustomItem* FData = nullptr;
    int FImageIndex = -1;
};

class TQtTreeView : public TTreeView {
public:
    explicit TQtTreeView(QTreeWidget& Widget);

    TTreeNode* AddChild(TTreeNode* Parent, const std::string& Text, TCustomItem* Data) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void ClearSections() override;
    void AddSection(const THeaderSection& Section) override;
    std::vector<TTreeNode*> SelectedRows() const override;
    TTreeNode* FocusedRow() const override;
    TTreeNode* Selected() const override;

    QTreeWidget& Widget() { return FWidget; }
    // A new last row of a list (no parent), to be filled by UpdateTreeItem.
    TQtTreeItem* AddRow();
    static TQtTreeItem* ItemOf(QTreeWidgetItem* Item) { return dynamic_cast<TQtTreeItem*>(Item); }
    bool InUpdate() const { return FUpdates > 0; }
    const std::vector<THeaderSection>& Sections() const { return FSections; }
    // The pictures for SetImageIndex.
    void SetImages(const std::vector<QIcon>* Images);
    const std::vector<QIcon>* Images() const { return FImages; }

    // The typed text of an edit: Row, Column, Text. Editing of a column is
    // allowed when its section is editable (the folder tree: column 0).
    std::function<void(TQtTreeItem&, int, const std::string&)> OnEndEdit;
    std::function<bool(TQtTreeItem&, int)> OnTryEdit;

private:
    QTreeWidget& FWidget;
    std::vector<THeaderSection> FSections;
    const std::vector<QIcon>* FImages = nullptr;
    int FUpdates = 0;
};

}  // namespace rec
