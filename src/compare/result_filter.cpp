#include "compare/result_filter.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

// The state of the walk over the result list: where it stands in the
// exception list and in the file list of the current folder, whether the
// current folder is hidden, and the Unequal folder row that waits for its
// first shown file row.
class FilterWalk {
 public:
  // The rows shown go into `visible`, when given, and the positions of the
  // folder rows among them into `folders`, when given too.
  FilterWalk(const std::vector<ExcEntry>& exceptions, FilterButtons buttons, VisibleRows* visible,
             std::vector<std::uint32_t>* folders, std::array<int, 5>& counters)
      : exceptions_(exceptions),
        buttons_(buttons),
        visible_(visible),
        folders_(folders),
        counters_(counters) {}

  // From now on the walk marks in `used` every exception entry, and every
  // name of an entry's file list, that hides a row: used[i][0] for entry i
  // itself, used[i][1 + k] for name k of its file list. Borrowed.
  void TrackUse(std::vector<std::vector<bool>>* used) {
    used_ = used;
    if (used_ == nullptr) return;
    used_->clear();
    for (const ExcEntry& entry : exceptions_)
      used_->emplace_back(1 + (entry.files ? entry.files->size() : 0));
  }

  void Folder(const ResultRow& row, std::uint32_t index) {
    if (HiddenByButton(row.State())) {
      skip_ = true;
      return;
    }
    fileList_ = nullptr;
    fileIndex_ = 0;
    skip_ = MatchExceptions(row.Name());
    if (skip_) return;
    if (row.State() == Unequal) {
      pending_ = index;
    } else {
      pending_ = kNone;
      Show(row, index);
    }
  }

  void File(const ResultRow& row, std::uint32_t index) {
    const TItemState state = row.State();
    if (skip_ || HiddenByButton(state) || (state == Unequal && !buttons_.notEqual) ||
        InFileList(row.Name())) {
      ++counters_[Excluded];
      return;
    }
    if (pending_ != kNone) {
      ShowFolder(pending_);
      pending_ = kNone;
    }
    Show(row, index);
    ++counters_[state];
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  void Show(const ResultRow& row, std::uint32_t index) {
    if (row.IsDir()) {
      ShowFolder(index);
    } else if (visible_ != nullptr) {
      visible_->push_back(index);
    }
  }
  void ShowFolder(std::uint32_t index) {
    if (visible_ == nullptr) return;
    if (folders_ != nullptr) folders_->push_back(Position(visible_->size()));
    visible_->push_back(index);
  }

  static std::uint32_t Position(std::size_t at) {
    if (at > std::numeric_limits<std::uint32_t>::max())
      throw AssertionError("Too many rows for the folder list");
    return static_cast<std::uint32_t>(at);
  }

  bool HiddenByButton(std::uint8_t state) const {
    return (state == ToRight && !buttons_.toRight) || (state == ToLeft && !buttons_.toLeft);
  }

  // Moves through the exception list up to the folder `name`: true when an
  // entry without file list is that folder or an ancestor of it (the index
  // stays there, so that the folders below are hidden too); an entry of that
  // very folder with a file list becomes the current file list.
  bool MatchExceptions(std::string_view name) {
    while (exceptionIndex_ < exceptions_.size()) {
      const ExcEntry& entry = exceptions_[exceptionIndex_];
      int order = DirCompare(name, entry.path);
      if ((order == 0 || order == 100) && !entry.files) {
        MarkUsed(exceptionIndex_, 0);
        return true;
      }
      if (order == 0) {
        fileList_ = entry.files.get();
        fileListEntry_ = exceptionIndex_;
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
  bool InFileList(std::string_view name) {
    if (fileList_ == nullptr) return false;
    while (fileIndex_ < fileList_->size()) {
      int order = FileNameCompare(name, (*fileList_)[fileIndex_]);
      if (order < 0) return false;
      if (order == 0) {
        MarkUsed(fileListEntry_, 1 + fileIndex_);
        return true;
      }
      ++fileIndex_;
    }
    return false;
  }

  void MarkUsed(std::size_t entry, std::size_t slot) {
    if (used_ != nullptr) (*used_)[entry][slot] = true;
  }

  const std::vector<ExcEntry>& exceptions_;
  FilterButtons buttons_;
  VisibleRows* visible_;
  std::vector<std::uint32_t>* folders_;
  std::array<int, 5>& counters_;
  bool skip_ = false;
  std::uint32_t pending_ = kNone;  // the index of the folder row that waits
  std::size_t exceptionIndex_ = 0;
  const std::vector<std::string>* fileList_ = nullptr;
  std::size_t fileListEntry_ = 0;  // the entry whose file list fileList_ is
  std::size_t fileIndex_ = 0;
  std::vector<std::vector<bool>>* used_ = nullptr;
};

void Walk(const ResultRows& results, FilterWalk& walk) {
  // Row indices are 4 bytes in the visible list.
  if (results.size() >= std::numeric_limits<std::uint32_t>::max())
    throw AssertionError("Too many rows for the visible list");
  const auto count = static_cast<std::uint32_t>(results.size());
  for (std::uint32_t index = 0; index < count; ++index) {
    const ResultRow& row = results[index];
    if (row.IsDir()) {
      walk.Folder(row, index);
    } else {
      walk.File(row, index);
    }
  }
}

}  // namespace

void FilterResults(const ExceptionList& exceptions, FilterButtons buttons, VisibleRows& visible,
                   std::array<int, 5>& counters, std::vector<std::uint32_t>* folders) {
  const ResultRows& results = visible.Rows();
  counters[Excluded] = counters[Unequal] = counters[ToLeft] = counters[ToRight] = 0;
  visible.clear();
  visible.reserve(std::max<std::size_t>(10000, results.size()));
  if (folders != nullptr) folders->clear();
  FilterWalk walk(exceptions.entries(), buttons, &visible, folders, counters);
  Walk(results, walk);
}

std::vector<std::string> UnusedExceptions(const ResultRows& results,
                                          const ExceptionList& exceptions) {
  if (exceptions.entries().empty()) return {};
  // A walk that only marks what hides a row: a list of the rows shown would
  // cost as much memory again as the visible list.
  std::array<int, 5> counters{};
  std::vector<std::vector<bool>> used;
  FilterWalk walk(exceptions.entries(), FilterButtons{}, nullptr, nullptr, counters);
  walk.TrackUse(&used);
  Walk(results, walk);
  std::vector<std::string> unused;
  for (std::size_t i = 0; i < used.size(); ++i) {
    const ExcEntry& entry = exceptions.entries()[i];
    if (!entry.files) {
      if (!used[i][0]) unused.push_back(entry.path);
      continue;
    }
    for (std::size_t k = 0; k < entry.files->size(); ++k) {
      if (!used[i][1 + k]) unused.push_back(entry.path + (*entry.files)[k]);
    }
  }
  return unused;
}

}  // namespace kalidor
