// The folder tree view's nodes, built without a GUI toolkit: every folder row
// of the visible list becomes a node under the nodes of its parent folders,
// and the node's picture tells the row's state. The window's tree model only
// shows these nodes; the rules of building, selecting again after a refill
// and walking them depth first live here and are tested without a display.
//
// Names are one node only when their bytes are equal (CompareNoCase returns
// 0): "Photos" and "photos" are two real folders on Linux, so two nodes.
//
// Ownership: the tree owns its nodes, kept in blocks of many nodes (a tree
// of 100,000 folders is not 100,000 heap blocks); the roots and each node's
// children are lists of TTreeNodeRef that only point into them. A node only
// refers to its row, a row of the result list, and its text is a part of
// that row's Name. Clear() must run whenever the result list is cleared (it
// also forgets SelectedTreeRow), so that no node outlives its row. Every node
// goes when the tree is cleared or filled again.
//
// Threads: the tree is the GUI thread's. A fill of many folders splits the
// folder rows at their roots and makes the nodes of each stretch on the work
// pool, which only reads the rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compare/visible_rows.h"
#include "snapshot/item_info.h"

namespace kalidor {

// The pictures of the tree: 0 yellow, 1 grey, 2 green closed folder; the
// selected picture is the same colour open (image + 3).
inline constexpr int kTreeImageUnequal = 0;

struct TTreeNode;

// A node's place in a list of roots or children: a pointer to a node that
// the tree owns (borrowed, valid until the tree is cleared or filled again).
class TTreeNodeRef {
 public:
  explicit TTreeNodeRef(TTreeNode* node) : node_(node) {}
  TTreeNode* get() const { return node_; }
  TTreeNode* operator->() const { return node_; }
  TTreeNode& operator*() const { return *node_; }

 private:
  TTreeNode* node_;
};

// The members are in this order so that a node takes 64 bytes, no padding.
struct TTreeNode {
  std::string_view text;  // one path component, without backslash: a part of row.Name()
  ResultRow row;          // the row it stands for (borrowed)
  TTreeNode* parent;      // null for a root node
  std::vector<TTreeNodeRef> children;
  int image;  // 0, 1 or 2
  int index;  // position among its parent's children (or the roots)

  int SelectedImage() const { return image + 3; }
};

class FolderTree {
 public:
  const std::vector<TTreeNodeRef>& Roots() const { return nodes_.roots; }
  bool Empty() const { return nodes_.roots.empty(); }
  // The children of `node`, or the roots for null.
  const std::vector<TTreeNodeRef>& ChildrenOf(const TTreeNode* node) const {
    return node == nullptr ? nodes_.roots : node->children;
  }

  // Removes every node and forgets SelectedTreeRow (the result list is cleared).
  void Clear();

  // Rebuilds the tree from the folder rows of `visible`, in list order.
  // `selected` is the node selected before (null: none); its row becomes
  // SelectedTreeRow. Gives the node of SelectedTreeRow in the new tree, or
  // null. A row with an illegal Name throws "Illegal path\r" + Name; the
  // nodes of the rows before it remain, and none of a row after it.
  TTreeNode* FillTree(const VisibleRows& visible, const TTreeNode* selected);
  // The same from the folder rows alone: `folders` holds the position in
  // `visible` of each of its folder rows, in list order (TMain's
  // VisibleFolders, made by the result filter), so that the file rows are
  // never looked at.
  TTreeNode* FillTree(const VisibleRows& visible, const std::vector<std::uint32_t>& folders,
                      const TTreeNode* selected);

  ResultRow SelectedTreeRow() const { return selectedTreeRow_; }
  // The node of the last folder row of the latest fill (null when none).
  TTreeNode* LastTreeNode() const { return nodes_.last; }

  // Depth-first order: the node after / before `node`, or null at the end.
  TTreeNode* Next(const TTreeNode* node) const;
  TTreeNode* Previous(const TTreeNode* node) const;
  TTreeNode* First() const { return Empty() ? nullptr : nodes_.roots.front().get(); }

 private:
  // Nodes made into blocks of their own, with the roots they added: the
  // whole tree, or the nodes of one stretch of a fill split at its roots.
  struct Nodes {
    // In the order they were made (which is depth-first order): blocks that
    // are filled up to the capacity they were given, so that a node never
    // moves.
    std::vector<std::vector<TTreeNode>> blocks;
    std::vector<TTreeNodeRef> roots;
    TTreeNode* last = nullptr;  // the node of the last folder row added

    TTreeNode* AddDirToTv(ResultRow row);
    TTreeNode* AddNode(TTreeNode* parent, std::string_view text, ResultRow row);
    // Adds `other`'s nodes after its own; its roots follow the last root,
    // their positions already counted from this one's first root.
    void Append(Nodes&& other);
  };
  struct Stretch;

  void BeginFill(const TTreeNode* selected);
  // Adds the folder rows at `folders` of `visible` to `nodes`; gives the
  // node of SelectedTreeRow when one of them is its row.
  TTreeNode* AddFolders(Nodes& nodes, const VisibleRows& visible, const std::uint32_t* folders,
                        std::size_t count) const;
  TTreeNode* FillInStretches(const VisibleRows& visible, const std::vector<std::uint32_t>& folders);

  Nodes nodes_;
  ResultRow selectedTreeRow_;
};

}  // namespace kalidor
