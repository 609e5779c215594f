// The folder tree and message list that the readers fill: small interfaces
// that the mail window implements with its controls, plus plain in-memory
// versions for tests and drivers.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace rec::mail {

// One node of the folder tree.
class TMailTreeNode {
public:
    virtual ~TMailTreeNode() = default;
    virtual std::string GetText() const = 0;
    virtual int GetData() const = 0;
    // The node above; nullptr for a mailbox file's own node.
    virtual TMailTreeNode* GetParent() const = 0;
    // Adds a child node with the text and data; returns it.
    virtual TMailTreeNode* AddChild(const std::string& text, int data) = 0;
};

// One row of the message list: caption (the subject), then the sub-items
// sender name, sender address, recipient and date.
struct TMailListRow {
    std::string Caption;
    std::vector<std::string> SubItems;
    int ImageIndex = -1;
};

class TMailListView {
public:
    virtual ~TMailListView() = default;
    virtual void Clear() = 0;
    virtual void AddRow(TMailListRow row) = 0;
};

class TMemoryTreeNode : public TMailTreeNode {
public:
    TMemoryTreeNode(std::string text, int data, TMemoryTreeNode* parent = nullptr)
        : Text(std::move(text)), Data(data), Parent(parent) {}
    std::string GetText() const override { return Text; }
    int GetData() const override { return Data; }
    TMailTreeNode* GetParent() const override { return Parent; }
    TMailTreeNode* AddChild(const std::string& text, int data) override {
        Children.push_back(std::make_unique<TMemoryTreeNode>(text, data, this));
        return Children.back().get();
    }

    std::string Text;
    int Data = 0;
    TMemoryTreeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TMemoryTreeNode>> Children;
};

class TMemoryListView : public TMailListView {
public:
    void Clear() override { Rows.clear(); }
    void AddRow(TMailListRow row) override { Rows.push_back(std::move(row)); }

    std::vector<TMailListRow> Rows;
};

}  // namespace rec::mail
