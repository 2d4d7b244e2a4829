// Any exception file is read into a list that is sorted and grouped (or the
// read fails with its error, shown through the error display), and the filter
// walks a small result against it, or stops at an entry without backslash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "compare/exception_list.h"
#include "compare/result_filter.h"
#include "compare/result_rows.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "snapshot/item_info.h"
#include "snapshot/path_order.h"

namespace {

kalidor::ResultRows SmallResult() {
  kalidor::ResultRows rows;
  const char* names[] = {"a\\", "f.txt", "a\\b\\", "g.txt", "c\\", "h.txt"};
  for (const char* name : names) {
    kalidor::TItemInfo row;
    row.Name = name;
    row.IsDir = row.Name.back() == '\\';
    row.State = kalidor::ToRight;
    rows.Add(row);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& scratch = kalidor::fuzzing::ScratchFolder::Get();
  scratch.WriteFile("list.exc", kalidor::fuzzing::AsText(data, size));
  kalidor::fuzzing::QueueGui gui;
  kalidor::ExceptionList list;
  bool failed = false;
  list.RereadExc(scratch.Internal("list.exc"), "[none]", gui,
                 [&](const std::exception&) { failed = true; });
  if (failed) return 0;
  const auto& entries = list.entries();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (kalidor::DirCompare(entries[i - 1].path, entries[i].path) >= 0) std::abort();
  }
  kalidor::ResultRows rows = SmallResult();
  kalidor::VisibleRows visible(rows);
  std::array<int, 5> counters{};
  try {
    kalidor::FilterResults(list, {}, visible, counters);
  } catch (const kalidor::AssertionError&) {
    return 0;  // an entry without backslash stops the filter run, as it should
  }
  if (counters[kalidor::Excluded] + counters[kalidor::ToRight] != 3) std::abort();
  return 0;
}
