// Find in the tree and in the grid, decided without a GUI toolkit: the
// capitalizing of texts and the order in which entries are tried. The
// window asks for the text and moves the selection to what is found.
//
// The search begins with the entry after the start and wraps around at
// either end; the start itself is tried last, so a single match that is
// already selected is found again rather than reported as missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/folder_tree.h"
#include "compare/visible_rows.h"
#include "snapshot/item_info.h"

namespace kalidor {

// `text` (UTF-8) in capitals by ICU's full case mapping of the root locale:
// "ß" becomes "SS", accented and Greek letters their capitals; the same on
// every machine. Ill-formed bytes become U+FFFD.
std::string FindCapitals(std::string_view text);

// Whether `text` contains `capitals` (already capitalized) ignoring case.
bool ContainsCapitals(std::string_view text, const std::string& capitals);

// The node to select for the search of `capitals` from the selected node
// `selected` (null: none, then the search starts at the first node), or null
// when no node matches. The tree must not be empty.
const TTreeNode* FindInTree(const FolderTree& tree, const TTreeNode* selected,
                            const std::string& capitals, bool forward);

// The index of the visible row to make current for the search of `capitals`
// from the grid's current row `gridRow` (data rows from 1), or -1 when no
// row matches. A row is tried by its Name in native form, as the grid shows
// it. `visible` must not be empty.
int FindInGrid(const VisibleRows& visible, int gridRow, const std::string& capitals, bool forward);

}  // namespace kalidor
