#include "app/folder_tree.h"

#include "platform/errors.h"

namespace kalidor {
namespace {

// The last of `nodes` when its text is `text` byte for byte, else null.
TTreeNode* LastIfNamed(const std::vector<std::unique_ptr<TTreeNode>>& nodes,
                       const std::string& text) {
  // CompareNoCase gives 0 exactly for the same bytes, so comparing the bytes
  // is the same match without a collation per path segment.
  if (nodes.empty() || nodes.back()->text != text) return nullptr;
  return nodes.back().get();
}

}  // namespace

void FolderTree::Clear() {
  roots_.clear();
  selectedTreeRow_ = nullptr;
  lastTreeNode_ = nullptr;
}

TTreeNode* FolderTree::FillTree(const std::vector<TItemInfo*>& visible, const TTreeNode* selected) {
  if (selected != nullptr) selectedTreeRow_ = selected->row;
  roots_.clear();
  lastTreeNode_ = nullptr;
  TTreeNode* noted = nullptr;
  for (TItemInfo* row : visible) {
    if (!row->IsDir) continue;
    lastTreeNode_ = AddDirToTv(row);
    if (row == selectedTreeRow_) noted = lastTreeNode_;
  }
  return noted;
}

TTreeNode* FolderTree::AddNode(TTreeNode* parent, const std::string& text, TItemInfo* row) {
  auto& siblings = parent == nullptr ? roots_ : parent->children;
  auto node = std::make_unique<TTreeNode>(
      TTreeNode{text, row, kTreeImageUnequal, parent, static_cast<int>(siblings.size()), {}});
  siblings.push_back(std::move(node));
  return siblings.back().get();
}

// Only the last root or the last child is compared: the visible list keeps
// each folder's rows together and parents before children. Once a component
// had to be added, every deeper one is added without comparing.
TTreeNode* FolderTree::AddDirToTv(TItemInfo* row) {
  const std::string& name = row->Name;
  TTreeNode* current = nullptr;
  bool added = false;
  std::size_t at = 0;
  while (at < name.size() || current == nullptr) {
    std::size_t slash = name.find('\\', at);
    if (slash == std::string::npos || slash == at) throw AssertionError("Illegal path\r" + name);
    std::string component = name.substr(at, slash - at);
    at = slash + 1;
    TTreeNode* found = added ? nullptr : LastIfNamed(ChildrenOf(current), component);
    if (found != nullptr) {
      current = found;
      continue;
    }
    current = AddNode(current, component, row);
    added = true;
    if (at == name.size()) current->image = row->State - 2;
  }
  return current;
}

TTreeNode* FolderTree::Next(const TTreeNode* node) const {
  if (!node->children.empty()) return node->children.front().get();
  for (const TTreeNode* up = node; up != nullptr; up = up->parent) {
    const auto& siblings = ChildrenOf(up->parent);
    if (static_cast<std::size_t>(up->index + 1) < siblings.size())
      return siblings[up->index + 1].get();
  }
  return nullptr;
}

TTreeNode* FolderTree::Previous(const TTreeNode* node) const {
  if (node->index == 0) return node->parent;
  TTreeNode* before = ChildrenOf(node->parent)[node->index - 1].get();
  while (!before->children.empty()) before = before->children.back().get();
  return before;
}

}  // namespace kalidor
