#include "app/selection_logic.h"

#include <algorithm>

#include "platform/native_path.h"

namespace kalidor {
namespace {

// The folder part of a row path, from the folder row `folder` (or none).
std::string_view FolderOf(ResultRow folder) { return !folder ? std::string_view() : folder.Name(); }

std::string PathOf(ResultRow row, ResultRow folder, const SelectionRoots& roots,
                   bool RelativePaths) {
  std::string path =
      RelativePaths ? std::string() : (row.State() == ToLeft ? roots.dstRoot : roots.srcRoot);
  if (row.IsDir()) {
    const std::string name(row.Name());
    path += RelativePaths ? name : WithoutTrailingBackslash(name);
  } else {
    path += FolderOf(folder);
    path += row.Name();
  }
  return path;
}

// The nearest folder row above visible row `index`, or null.
ResultRow FolderAbove(const VisibleRows& visible, std::size_t index) {
  for (std::size_t at = index; at-- > 0;) {
    if (visible[at].IsDir()) return visible[at];
  }
  return {};
}

}  // namespace

std::string RowPath(const VisibleRows& visible, std::size_t index, const SelectionRoots& roots,
                    bool RelativePaths) {
  return PathOf(visible[index], FolderAbove(visible, index), roots, RelativePaths);
}

std::vector<std::string> GridSelection(const VisibleRows& visible, int top, int bottom,
                                       const SelectionRoots& roots, bool WithToLeft,
                                       bool RelativePaths) {
  std::vector<std::string> paths;
  if (top < 1) top = 1;
  if (bottom > static_cast<int>(visible.size())) bottom = static_cast<int>(visible.size());
  if (top > bottom) return paths;
  auto first = static_cast<std::size_t>(top - 1);
  ResultRow folder = FolderAbove(visible, first);
  for (std::size_t index = first; index < static_cast<std::size_t>(bottom); ++index) {
    const ResultRow row = visible[index];
    if (row.IsDir()) folder = row;
    if (WithToLeft || row.State() != ToLeft)
      paths.push_back(PathOf(row, folder, roots, RelativePaths));
  }
  return paths;
}

std::vector<std::string> GetCurSelection(const VisibleRows& visible, const SelectionSource& source,
                                         const SelectionRoots& roots, bool WithToLeft,
                                         bool RelativePaths) {
  if (!source.treeFocused) {
    return GridSelection(visible, source.gridTop, source.gridBottom, roots, WithToLeft,
                         RelativePaths);
  }
  const ResultRow row = source.treeNodeRow;
  if (!row || (!WithToLeft && row.State() == ToLeft)) return {};
  const std::size_t found = visible.Find(row);
  if (found == VisibleRows::npos) return {};
  return {RowPath(visible, found, roots, RelativePaths)};
}

PopupStates pm1Popup(const PopupConditions& c) {
  const VisibleRows& visible = *c.visible;
  bool t = c.treeFocused && c.treeNodeRow;
  bool g =
      c.gridFocused && c.gridRow > 0 && static_cast<std::size_t>(c.gridRow - 1) < visible.size();
  bool s = c.singleRowSelected;
  const ResultRow gridRow = g ? visible[static_cast<std::size_t>(c.gridRow - 1)] : ResultRow();
  PopupStates states;
  states.copyName = t || (g && s);
  states.copy = (t && c.treeNodeRow.State() != ToLeft) || (g && gridRow.State() != ToLeft);
  states.open = states.copy && (c.treeFocused || s);
  states.expandVisible = t && c.treeNodeHasChildren;
  states.collapseVisible = states.expandVisible;
  states.addToExceptions = t || g;
  states.find = (c.treeFocused && c.treeHasNodes) || (c.gridFocused && !visible.empty());
  return states;
}

}  // namespace kalidor
