// A snapshot read into a folder tree in parts gives what one reader gives:
// the same tree, record for record and in the same order, and where one
// reader fails, the same error text (the same line number too) and the
// same entries kept before it. The first byte picks the number of parts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "snapshot/my_tree.h"

namespace {

// Every field of every record in walk order, the counts, and where the
// next file goes (the level of the last folder line).
std::vector<std::string> Everything(kalidor::TMyTree& tree) {
  using kalidor::TItemInfo;
  tree.AddItem(TItemInfo{"added after the load"});
  std::vector<std::string> lines;
  for (TItemInfo* item = tree.GetFirst(); item != nullptr; item = tree.GetNext()) {
    const std::string path = item->Children != nullptr ? tree.CurPath : tree.CurPath + item->Name;
    lines.push_back(path + "|" + std::to_string(item->Size) + "|" + std::to_string(item->RSize) +
                    "|" + std::to_string(item->Time) + "|" + std::to_string(item->RTime) + "|" +
                    std::to_string(item->IsDir) + "|" + std::to_string(item->State));
  }
  const kalidor::TMyTree::Totals totals = tree.CountAll();
  lines.push_back(std::to_string(totals.folders) + " " + std::to_string(totals.files) + " " +
                  std::to_string(totals.totalSize));
  return lines;
}

// The tree of the file and the error that ended its reading, if any.
struct Loaded {
  std::vector<std::string> tree;
  std::string error;
};

Loaded Load(const std::string& fileName, std::size_t parts) {
  Loaded loaded;
  kalidor::TMyTree tree;
  std::string header;
  try {
    tree.LoadFromNst(fileName, header, kalidor::NstSplitting{0, 0, parts});
  } catch (const kalidor::KalidorError& error) {
    loaded.error = error.what();
  }
  loaded.tree = Everything(tree);
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kalidor::fuzzing::Check;
  if (size == 0) return 0;
  const auto& scratch = kalidor::fuzzing::ScratchFolder::Get();
  const std::size_t parts = 2 + data[0] % 15;
  scratch.WriteFile("in.nst", kalidor::fuzzing::AsText(data + 1, size - 1));
  const Loaded whole = Load(scratch.Internal("in.nst"), 1);
  const Loaded parted = Load(scratch.Internal("in.nst"), parts);
  Check(parted.error == whole.error, "parts fail as one reader fails, at the same line");
  Check(parted.tree == whole.tree, "parts give one reader's tree");
  return 0;
}
