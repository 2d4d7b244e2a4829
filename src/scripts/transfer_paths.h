// The transfer paths of a copy tree: where in the transfer folder each file
// and folder of the tree lies, by the transfer names of transfer_names.h,
// the entries of each folder named together (all at construction).
//
// Source-Copy writes the carried files under these paths and Dest-Copy reads
// them from there; both build the same copy tree from the same visible list
// and walk it alike, so both scripts name every file alike. The names of the
// top level leave out the names of the script set's own files (the scripts,
// their twins, the transfer record and the program copy), which lie there.
//
// The object borrows the tree for its life; the tree must not change after
// the object is made. One walk, one thread.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "snapshot/item_info.h"
#include "snapshot/my_tree.h"

namespace kalidor {

class TransferPaths {
 public:
  TransferPaths(TMyTree& tree, std::vector<std::string> reserved);

  // The transfer path (internal form, relative) of the record that the
  // walk of the tree gave last (GetFirst, GetNext): a folder's with its
  // closing backslash, a file's with its name.
  std::string Of(const TItemInfo& item) const;

 private:
  void NameLevel(TTreeList* level);

  TMyTree& tree_;
  std::vector<std::string> reserved_;
  std::unordered_map<const TTreeList*, std::string> levelPaths_;  // named levels' paths
  std::unordered_map<const TItemInfo*, std::string> names_;       // records of named levels
};

}  // namespace kalidor
