#include "scripts/transfer_paths.h"

#include <string_view>
#include <utility>

#include "scripts/transfer_names.h"

namespace kalidor {

TransferPaths::TransferPaths(TMyTree& tree, std::vector<std::string> reserved)
    : tree_(tree), reserved_(std::move(reserved)) {
  levelPaths_[tree_.Root] = std::string();
  std::vector<TTreeList*> levels = {tree_.Root};
  while (!levels.empty()) {
    TTreeList* level = levels.back();
    levels.pop_back();
    NameLevel(level);
    for (int i = 0; i < level->DirCount; ++i) levels.push_back(level->Items[i]->Children);
  }
}

void TransferPaths::NameLevel(TTreeList* level) {
  std::vector<TransferEntry> entries;
  entries.reserve(level->Items.size());
  for (const TItemInfo* item : level->Items) entries.push_back({item->Name, item->IsDir});
  const bool top = level == tree_.Root;
  std::vector<std::string> names =
      AssignTransferNames(entries, top ? reserved_ : std::vector<std::string>());
  const std::string& path = levelPaths_[level];
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TItemInfo* item = level->Items[i];
    if (item->IsDir) levelPaths_[item->Children] = path + names[i] + '\\';
    names_[item] = std::move(names[i]);
  }
}

std::string TransferPaths::Of(const TItemInfo& item) const {
  if (item.IsDir) return levelPaths_.at(item.Children);
  return levelPaths_.at(tree_.CurList) + names_.at(&item);
}

}  // namespace kalidor
