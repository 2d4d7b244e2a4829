#include "app/folder_tree.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "platform/errors.h"
#include "platform/work_pool.h"

namespace kalidor {
namespace {

constexpr std::size_t kFirstBlock = 64;
constexpr std::size_t kLargestBlock = 8192;
// The least folder rows worth a stretch of their own on the work pool: fewer
// are made faster than a pool thread starts.
constexpr std::size_t kStretchRows = 16384;

// The last of `nodes` when its text is `text` byte for byte, else null.
TTreeNode* LastIfNamed(const std::vector<TTreeNodeRef>& nodes, std::string_view text) {
  // CompareNoCase gives 0 exactly for the same bytes, so comparing the bytes
  // is the same match without a collation per path segment.
  if (nodes.empty() || nodes.back()->text != text) return nullptr;
  return nodes.back().get();
}

// The first path component of a folder row's Name (all of it when it has no
// backslash: that row fails when its turn comes).
std::string_view FirstComponent(ResultRow row) {
  const std::string_view name = row.Name();
  return name.substr(0, name.find('\\'));
}

// Where the folder rows are split into `wanted` stretches of about the same
// size: each split lies where the first path component changes, so that no
// root's rows are in two stretches. Gives the starts of the stretches after
// the first, ascending, none at 0 or at the end.
std::vector<std::size_t> StretchStarts(const VisibleRows& visible,
                                       const std::vector<std::uint32_t>& folders,
                                       std::size_t wanted) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  for (std::size_t stretch = 1; stretch < wanted; ++stretch) {
    at = std::max(at, folders.size() * stretch / wanted);
    if (at == 0) at = 1;
    while (at < folders.size() &&
           FirstComponent(visible[folders[at]]) == FirstComponent(visible[folders[at - 1]]))
      ++at;
    if (at >= folders.size()) break;
    if (starts.empty() || starts.back() != at) starts.push_back(at);
  }
  return starts;
}

}  // namespace

// One stretch of folder rows made into nodes of its own on the work pool.
struct FolderTree::Stretch {
  std::size_t first = 0;
  std::size_t count = 0;
  Nodes nodes;
  TTreeNode* noted = nullptr;
  std::exception_ptr error;  // the first row that failed ended the stretch
};

void FolderTree::Clear() {
  nodes_ = Nodes();
  selectedTreeRow_ = ResultRow();
}

void FolderTree::BeginFill(const TTreeNode* selected) {
  if (selected != nullptr) selectedTreeRow_ = selected->row;
  nodes_ = Nodes();
}

TTreeNode* FolderTree::AddFolders(Nodes& nodes, const VisibleRows& visible,
                                  const std::uint32_t* folders, std::size_t count) const {
  TTreeNode* noted = nullptr;
  for (std::size_t folder = 0; folder < count; ++folder) {
    const ResultRow row = visible[folders[folder]];
    TTreeNode* node = nodes.AddDirToTv(row);
    if (row == selectedTreeRow_) noted = node;
  }
  return noted;
}

TTreeNode* FolderTree::FillTree(const VisibleRows& visible, const TTreeNode* selected) {
  BeginFill(selected);
  TTreeNode* noted = nullptr;
  for (const ResultRow row : visible) {
    if (!row.IsDir()) continue;
    TTreeNode* node = nodes_.AddDirToTv(row);
    if (row == selectedTreeRow_) noted = node;
  }
  return noted;
}

TTreeNode* FolderTree::FillTree(const VisibleRows& visible,
                                const std::vector<std::uint32_t>& folders,
                                const TTreeNode* selected) {
  BeginFill(selected);
  // Room for every folder as a root: a flat tree is not copied as it grows,
  // and what a deep one leaves unused is given back below.
  nodes_.roots.reserve(folders.size());
  TTreeNode* noted = folders.size() < 2 * kStretchRows
                         ? AddFolders(nodes_, visible, folders.data(), folders.size())
                         : FillInStretches(visible, folders);
  if (nodes_.roots.capacity() > 2 * nodes_.roots.size()) nodes_.roots.shrink_to_fit();
  return noted;
}

// The nodes of a big tree are made in stretches at once, each into blocks of
// its own, then joined in order: the same tree a fill of one row after
// another makes, since a stretch starts at a new root.
TTreeNode* FolderTree::FillInStretches(const VisibleRows& visible,
                                       const std::vector<std::uint32_t>& folders) {
  WorkPool& pool = WorkPool::Shared();
  const std::size_t wanted =
      std::min<std::size_t>(pool.ComputeThreads() + 1, folders.size() / kStretchRows);
  std::vector<Stretch> stretches(1);
  for (std::size_t start : StretchStarts(visible, folders, wanted)) {
    stretches.back().count = start - stretches.back().first;
    stretches.emplace_back().first = start;
  }
  stretches.back().count = folders.size() - stretches.back().first;
  pool.ForEachPart(stretches.size(), [&](std::size_t part) {
    Stretch& stretch = stretches[part];
    stretch.nodes.roots.reserve(stretch.count);
    try {
      stretch.noted =
          AddFolders(stretch.nodes, visible, folders.data() + stretch.first, stretch.count);
    } catch (...) {
      stretch.error = std::current_exception();
    }
  });
  // The stretches up to the first that failed are kept; each root's
  // position moves up by the roots of the stretches before its own.
  std::size_t kept = 0;
  std::vector<int> rootsBefore;
  int roots = 0;
  while (kept < stretches.size() && (kept == 0 || !stretches[kept - 1].error)) {
    rootsBefore.push_back(roots);
    roots += static_cast<int>(stretches[kept++].nodes.roots.size());
  }
  pool.ForEachPart(kept, [&](std::size_t part) {
    for (TTreeNodeRef root : stretches[part].nodes.roots) root->index += rootsBefore[part];
  });
  TTreeNode* noted = nullptr;
  for (std::size_t part = 0; part < kept; ++part) {
    Stretch& stretch = stretches[part];
    if (stretch.noted != nullptr) noted = stretch.noted;
    nodes_.Append(std::move(stretch.nodes));
    if (stretch.error) std::rethrow_exception(stretch.error);
  }
  return noted;
}

TTreeNode* FolderTree::Nodes::AddNode(TTreeNode* parent, std::string_view text, ResultRow row) {
  auto& siblings = parent == nullptr ? roots : parent->children;
  if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
    // Blocks grow with the tree: a small tree takes little, a big one
    // few blocks.
    std::size_t size =
        blocks.empty() ? kFirstBlock : std::min(2 * blocks.back().size(), kLargestBlock);
    blocks.emplace_back().reserve(size);
  }
  TTreeNode& node = blocks.back().emplace_back();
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
TTreeNode* FolderTree::Nodes::AddDirToTv(ResultRow row) {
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
    const auto& siblings = current == nullptr ? roots : current->children;
    TTreeNode* found = added ? nullptr : LastIfNamed(siblings, component);
    if (found != nullptr) {
      current = found;
      continue;
    }
    current = AddNode(current, component, row);
    added = true;
    if (at == name.size()) current->image = row.State() - 2;
  }
  last = current;
  return current;
}

void FolderTree::Nodes::Append(Nodes&& other) {
  roots.insert(roots.end(), other.roots.begin(), other.roots.end());
  blocks.insert(blocks.end(), std::make_move_iterator(other.blocks.begin()),
                std::make_move_iterator(other.blocks.end()));
  if (other.last != nullptr) last = other.last;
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
