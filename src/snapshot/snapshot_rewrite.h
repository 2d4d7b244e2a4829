// Rewriting snapshots through the folder tree: normalizing an NST file that
// another tool wrote into this program's own order and number forms, and
// writing one side of the visible differences as an NST file of its own.
//
// Both write their file atomically: it is replaced only once the new content
// is complete, so a failure part-way leaves the old file whole. Each tree
// lives only within the call. The menu handlers and their status texts
// belong to the main window's state (TMain).
#pragma once

#include <string>
#include <vector>

#include "snapshot/item_info.h"
#include "snapshot/my_tree.h"

namespace kalidor {

// Rewrites the NST file `fileName` (internal path) in place: loads it into a
// folder tree, sorts it and saves it with the same header line. A malformed
// line, an unreadable file or a refused folder path throws before anything is
// written; the file is then unchanged.
void NormalizeNST(const std::string& fileName);

// Writes `tree`, the differences of one side (BuildDiffTree), to `fileName`
// in snapshot order, with `root` (that side's root path) as the header line.
// The folder entries `unlisted` (relative paths), which that side marks as
// not listed, are written too and keep their mark, so that the file still
// says so. The file is written as `mode` says (TMyTree::SaveToNst). Gives
// back what the file holds: its folder and file entries.
TMyTree::Totals SaveDiffTree(TMyTree& tree, const std::string& root, const std::string& fileName,
                             const std::vector<TItemInfo>& unlisted = {},
                             TextFileWriter::Mode mode = TextFileWriter::Mode::kReplace);

// Writes the differences of one side of `visibleList` (IsSource: the Source
// side; rows as BuildDiffTree takes them) as SaveDiffTree does. The rows are
// borrowed and not changed.
template <typename Rows>
TMyTree::Totals SaveDiffNst(const Rows& visibleList, bool IsSource, const std::string& root,
                            const std::string& fileName,
                            const std::vector<TItemInfo>& unlisted = {},
                            TextFileWriter::Mode mode = TextFileWriter::Mode::kReplace) {
  return SaveDiffTree(*BuildDiffTree(visibleList, IsSource), root, fileName, unlisted, mode);
}

}  // namespace kalidor
