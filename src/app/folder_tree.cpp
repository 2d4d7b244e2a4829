#include "app/folder_tree.h"

#include <algorithm>

#include "platform/errors.h"

namespace kalidor {
namespace {

constexpr std::size_t kFirstBlock = 64;
constexpr std::size_t kLargestBlock = 8192;

// The last of `nodes` when its text is `text` byte for byte, else null.
TTreeNode* LastIfNamed(const std::vector<TTreeNodeRef>& nodes, std::string_view text) {
  // CompareNoCase gives 0 exactly for the same bytes, so comparing the bytes
  // is the same match without a collation per path segment.
  if (nodes.empty() || nodes.back()->text != text) return nullptr;
  return nodes.back().get();
}

}  // namespace

void FolderTree::Clear() {
  roots_.clear();
  blocks_.clear();
  selectedTreeRow_ = ResultRow();
  lastTreeNode_ = nullptr;
}

void FolderTree::BeginFill(const TTreeNode* selected) {
  if (selected != nullptr) selectedTreeRow_ = selected->row;
  roots_.clear();
  blocks_.clear();
  lastTreeNode_ = nullptr;
}

TTreeNode* FolderTree::AddFolder(ResultRow row) {
  lastTreeNode_ = AddDirToTv(row);
  return row == selectedTreeRow_ ? lastTreeNode_ : nullptr;
}

TTreeNode* FolderTree::FillTree(const VisibleRows& visible, const TTreeNode* selected) {
  BeginFill(selected);
  TTreeNode* noted = nullptr;
  for (const ResultRow row : visible) {
    if (!row.IsDir()) continue;
    if (TTreeNode* node = AddFolder(row)) noted = node;
  }
  return noted;
}

TTreeNode* FolderTree::FillTree(const VisibleRows& visible,
                                const std::vector<std::uint32_t>& folders,
                                const TTreeNode* selected) {
  BeginFill(selected);
  // Room for every folder as a root: a flat tree is not copied as it grows,
  // and what a deep one leaves unused is given back below.
  roots_.reserve(folders.size());
  TTreeNode* noted = nullptr;
  for (std::uint32_t at : folders) {
    if (TTreeNode* node = AddFolder(visible[at])) noted = node;
  }
  if (roots_.capacity() > 2 * roots_.size()) roots_.shrink_to_fit();
  return noted;
}

TTreeNode* FolderTree::AddNode(TTreeNode* parent, std::string_view text, ResultRow row) {
  auto& siblings = parent == nullptr ? roots_ : parent->children;
  if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
    // Blocks grow with the tree: a small tree takes little, a big one
    // few blocks.
    std::size_t size =
        blocks_.empty() ? kFirstBlock : std::min(2 * blocks_.back().size(), kLargestBlock);
    blocks_.emplace_back().reserve(size);
  }
  TTreeNode& node = blocks_.back().emplace_back();
  node.text = text;
  node.row = row;
  node.parent = parent;
  node.image = kTreeImageUnequal;
  node.index = static_cast<int>(siblings.size());
  siblings.emplace_back(&node);
  return &node;
}

// Only the last root or the last child is compared: the visible list keeps
// each folder's rows together and parents before children. Once a component
// had to be added, every deeper one is added without comparing.
TTreeNode* FolderTree::AddDirToTv(ResultRow row) {
  const std::string_view name = row.Name();
  TTreeNode* current = nullptr;
  bool added = false;
  std::size_t at = 0;
  while (at < name.size() || current == nullptr) {
    std::size_t slash = name.find('\\', at);
    if (slash == std::string_view::npos || slash == at)
      throw AssertionError("Illegal path\r" + std::string(name));
    std::string_view component = name.substr(at, slash - at);
    at = slash + 1;
    TTreeNode* found = added ? nullptr : LastIfNamed(ChildrenOf(current), component);
    if (found != nullptr) {
      current = found;
      continue;
    }
    current = AddNode(current, component, row);
    added = true;
    if (at == name.size()) current->image = row.State() - 2;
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
