#include "compare/result_filter.h"

#include <string>

#include "snapshot/path_order.h"

namespace kalidor {
namespace {

// The state of the walk over the result list: where it stands in the
// exception list and in the file list of the current folder, whether the
// current folder is hidden, and the Unequal folder row that waits for its
// first shown file row.
class FilterWalk {
 public:
  FilterWalk(const std::vector<ExcEntry>& exceptions, FilterButtons buttons,
             std::vector<TItemInfo*>& visible, std::array<int, 5>& counters)
      : exceptions_(exceptions), buttons_(buttons), visible_(visible), counters_(counters) {}

  void Folder(TItemInfo& row) {
    if (HiddenByButton(row.State)) {
      skip_ = true;
      return;
    }
    fileList_ = nullptr;
    fileIndex_ = 0;
    skip_ = MatchExceptions(row.Name);
    if (skip_) return;
    if (row.State == Unequal) {
      pending_ = &row;
    } else {
      pending_ = nullptr;
      visible_.push_back(&row);
    }
  }

  void File(TItemInfo& row) {
    if (skip_ || HiddenByButton(row.State) || (row.State == Unequal && !buttons_.notEqual) ||
        InFileList(row.Name)) {
      ++counters_[Excluded];
      return;
    }
    if (pending_ != nullptr) {
      visible_.push_back(pending_);
      pending_ = nullptr;
    }
    visible_.push_back(&row);
    ++counters_[row.State];
  }

 private:
  bool HiddenByButton(std::uint8_t state) const {
    return (state == ToRight && !buttons_.toRight) || (state == ToLeft && !buttons_.toLeft);
  }

  // Moves through the exception list up to the folder `name`: true when an
  // entry without file list is that folder or an ancestor of it (the index
  // stays there, so that the folders below are hidden too); an entry of that
  // very folder with a file list becomes the current file list.
  bool MatchExceptions(const std::string& name) {
    while (exceptionIndex_ < exceptions_.size()) {
      const ExcEntry& entry = exceptions_[exceptionIndex_];
      int order = DirCompare(name, entry.path);
      if ((order == 0 || order == 100) && !entry.files) return true;
      if (order == 0) {
        fileList_ = entry.files.get();
        ++exceptionIndex_;
        return false;
      }
      if (order < 0) return false;
      ++exceptionIndex_;
    }
    return false;
  }

  // True when the current file list names the file. The index stays on a
  // matching name, so that the same name listed twice is hidden twice.
  bool InFileList(const std::string& name) {
    if (fileList_ == nullptr) return false;
    while (fileIndex_ < fileList_->size()) {
      int order = FileNameCompare(name, (*fileList_)[fileIndex_]);
      if (order < 0) return false;
      if (order == 0) return true;
      ++fileIndex_;
    }
    return false;
  }

  const std::vector<ExcEntry>& exceptions_;
  FilterButtons buttons_;
  std::vector<TItemInfo*>& visible_;
  std::array<int, 5>& counters_;
  bool skip_ = false;
  TItemInfo* pending_ = nullptr;
  std::size_t exceptionIndex_ = 0;
  const std::vector<std::string>* fileList_ = nullptr;
  std::size_t fileIndex_ = 0;
};

}  // namespace

void FilterResults(const std::vector<ItemPtr>& results, const ExceptionList& exceptions,
                   FilterButtons buttons, std::vector<TItemInfo*>& visible,
                   std::array<int, 5>& counters) {
  counters[Excluded] = counters[Unequal] = counters[ToLeft] = counters[ToRight] = 0;
  visible.clear();
  visible.reserve(10000);
  FilterWalk walk(exceptions.entries(), buttons, visible, counters);
  for (const auto& row : results) {
    if (row->IsDir) {
      walk.Folder(*row);
    } else {
      walk.File(*row);
    }
  }
}

}  // namespace kalidor
