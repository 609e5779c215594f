/*
 * Keeps a tree in memory: a node owns its children and the view its top nodes, while callers hold
 * raw pointers that stay valid as siblings are added.
 */
#include "engine/model/tree_view.h"

namespace rec {

TTreeNode* TTreeNodeDouble::Item(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FChildren[static_cast<size_t>(Index)].get();
}

std::string TTreeNodeDouble::Cell(int Column) const {
    if (Column < 0 || static_cast<size_t>(Column) >= FCells.size()) return {};
    return FCells[static_cast<size_t>(Column)];
}

// Columns outside 0 to 64 are ignored. Setting column 3 of an empty row makes four cells, the
// first three blank.
void TTreeNodeDouble::SetCell(int Column, const std::string& Text) {
    if (Column < 0 || Column > 64) return;
    if (static_cast<size_t>(Column) >= FCells.size()) FCells.resize(static_cast<size_t>(Column) + 1);
    FCells[static_cast<size_t>(Column)] = Text;
}

TTreeNode* TTreeViewDouble::AddChild(TTreeNode* Parent, const std::string& Text, TCustomItem* Data) {
    auto node = std::make_unique<TTreeNodeDouble>();
    node->SetText(Text);
    node->SetData(Data);
    TTreeNodeDouble* raw = node.get();
    // The cast is unchecked: Parent must be a TTreeNodeDouble or null.
    if (auto* p = static_cast<TTreeNodeDouble*>(Parent)) {
        node->FParent = p;
        p->FChildren.push_back(std::move(node));
    } else {
        FTop.push_back(std::move(node));
    }
    return raw;
}

}  // namespace rec
