// The column tree views of the main window as the engine sees them: the folder
// tree (TreeLeft) and the content list (TreeRight). The main window implements
// TTreeView and TTreeNode over its widgets; TTreeViewDouble keeps a tree in
// memory for tests and for drivers without a window.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace rec {

class TCustomItem;

// A node of the folder tree or a row of the content list. Column 0 is the
// node's caption; further columns are the list's cells.
class TTreeNode {
public:
    virtual ~TTreeNode() = default;
    virtual TTreeNode* GetParent() const = 0;
    virtual int Count() const = 0;
    virtual TTreeNode* Item(int Index) const = 0;
    virtual TCustomItem* Data() const = 0;
    virtual void SetData(TCustomItem* Item) = 0;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& Text) = 0;
    virtual std::string Cell(int Column) const = 0;
    virtual void SetCell(int Column, const std::string& Text) = 0;
    virtual void SetImageIndex(int Index) = 0;
    virtual void Collapse() = 0;
};

enum class TSectionKind { Text, Number, DateTime };

struct THeaderSection {
    std::string Caption;
    int Width = 0;
    TSectionKind Kind = TSectionKind::Text;
    bool Editable = false;
    bool operator==(const THeaderSection&) const = default;
};

class TTreeView {
public:
    virtual ~TTreeView() = default;
    // A new last child of Parent (a top-level node when Parent is null).
    virtual TTreeNode* AddChild(TTreeNode* Parent, const std::string& Text, TCustomItem* Data) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void ClearSections() = 0;
    virtual void AddSection(const THeaderSection& Section) = 0;
    // The selected rows in list order, the focused row and (folder tree) the
    // selected node.
    virtual std::vector<TTreeNode*> SelectedRows() const { return {}; }
    virtual TTreeNode* FocusedRow() const { return nullptr; }
    virtual TTreeNode* Selected() const { return nullptr; }
};

class TTreeNodeDouble : public TTreeNode {
public:
    TTreeNode* GetParent() const override { return FParent; }
    int Count() const override { return static_cast<int>(FChildren.size()); }
    TTreeNode* Item(int Index) const override;
    TCustomItem* Data() const override { return FData; }
    void SetData(TCustomItem* Item) override { FData = Item; }
    std::string Text() const override { return Cell(0); }
    void SetText(const std::string& Text) override { SetCell(0, Text); }
    std::string Cell(int Column) const override;
    void SetCell(int Column, const std::string& Text) override;
    void SetImageIndex(int Index) override { ImageIndex = Index; }
    void Collapse() override { Collapsed = true; }

    int ImageIndex = -1;
    bool Collapsed = false;

private:
    friend class TTreeViewDouble;
    TTreeNodeDouble* FParent = nullptr;
    TCustomItem* FData = nullptr;
    std::vector<std::string> FCells;
    std::vector<std::unique_ptr<TTreeNodeDouble>> FChildren;
};

class TTreeViewDouble : public TTreeView {
public:
    TTreeNode* AddChild(TTreeNode* Parent, const std::string& Text, TCustomItem* Data) override;
    void BeginUpdate() override { ++Updates; }
    void EndUpdate() override { --Updates; }
    void ClearSections() override { Sections.clear(); }
    void AddSection(const THeaderSection& Section) override { Sections.push_back(Section); }
    std::vector<TTreeNode*> SelectedRows() const override { return Selection; }
    TTreeNode* FocusedRow() const override { return Focused; }
    TTreeNode* Selected() const override { return SelectedNode; }

    int TopCount() const { return static_cast<int>(FTop.size()); }
    TTreeNodeDouble* Top(int Index) const { return FTop.at(static_cast<size_t>(Index)).get(); }
    // A detached row of the content list, for UpdateTreeItem.
    static std::unique_ptr<TTreeNodeDouble> NewRow() { return std::make_unique<TTreeNodeDouble>(); }

    int Updates = 0;
    std::vector<THeaderSection> Sections;
    std::vector<TTreeNode*> Selection;
    TTreeNode* Focused = nullptr;
    TTreeNode* SelectedNode = nullptr;

private:
    std::vector<std::unique_ptr<TTreeNodeDouble>> FTop;
};

}  // namespace rec
