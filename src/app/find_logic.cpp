#include "app/find_logic.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/native_path.h"

namespace kalidor {

std::string FindCapitals(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toUpper(icu::Locale::getRoot());
  std::string capitals;
  unicode.toUTF8String(capitals);
  return capitals;
}

bool ContainsCapitals(std::string_view text, const std::string& capitals) {
  return FindCapitals(text).find(capitals) != std::string::npos;
}

const TTreeNode* FindInTree(const FolderTree& tree, const TTreeNode* selected,
                            const std::string& capitals, bool forward) {
  const TTreeNode* start = selected != nullptr ? selected : tree.First();
  const TTreeNode* node = start;
  while (true) {
    const TTreeNode* step = forward ? tree.Next(node) : tree.Previous(node);
    node = step != nullptr ? step : (forward ? tree.First() : tree.LastTreeNode());
    if (node == nullptr) return nullptr;
    if (ContainsCapitals(node->text, capitals)) return node;
    if (node == start) return nullptr;
  }
}

int FindInGrid(const VisibleRows& visible, int gridRow, const std::string& capitals, bool forward) {
  int count = static_cast<int>(visible.size());
  int start = gridRow > 0 && gridRow - 1 < count ? gridRow - 1 : 0;
  int index = start;
  while (true) {
    index += forward ? 1 : -1;
    if (index < 0 || index >= count) index = forward ? 0 : count - 1;
    if (ContainsCapitals(ToNativePath(std::string(visible[static_cast<std::size_t>(index)].Name())),
                         capitals))
      return index;
    if (index == start) return -1;
  }
}

}  // namespace kalidor
