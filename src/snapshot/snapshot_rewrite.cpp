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

TMyTree::Totals SaveDiffNst(const std::vector<TItemInfo*>& visibleList, bool IsSource,
                            const std::string& root, const std::string& fileName,
                            const std::vector<TItemInfo>& unlisted) {
  std::unique_ptr<TMyTree> tree = BuildDiffTree(visibleList, IsSource);
  for (const TItemInfo& folder : unlisted) tree->AddItem(folder);
  tree->Sort();
  tree->SaveToNst(fileName, root);
  return tree->CountAll();
}

}  // namespace kalidor
