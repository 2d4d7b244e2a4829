#include "snapshot/snapshot_rewrite.h"

#include <memory>

#include "snapshot/my_tree.h"

namespace kalidor {

void NormalizeNST(const std::string& fileName) {
  TMyTree tree;
  std::string header;
  tree.LoadFromNst(fileName, header);
  tree.Sort();
  tree.SaveToNst(fileName, header);
}

TMyTree::Totals SaveDiffTree(TMyTree& tree, const std::string& root, const std::string& fileName,
                             const std::vector<TItemInfo>& unlisted, TextFileWriter::Mode mode) {
  for (const TItemInfo& folder : unlisted) tree.AddItem(folder);
  tree.Sort();
  tree.SaveToNst(fileName, root, mode);
  return tree.CountAll();
}

}  // namespace kalidor
