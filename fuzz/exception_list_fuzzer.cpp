// Any exception file is read into a list that is sorted and grouped (or the
// read fails with its error, shown through the error display), and the filter
// walks a small result against it, or stops at an entry without backslash.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <ios>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/exception_list.h"
#include "compare/result_filter.h"
#include "platform/errors.h"
#include "platform/gui.h"
#include "platform/native_path.h"
#include "snapshot/item_info.h"
#include "snapshot/path_order.h"

namespace {

// The exception file the inputs are written to: a name of its own (mkstemps)
// in the temporary folder, removed when the fuzzer ends.
class TempExcFile {
 public:
  TempExcFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/kalidor-fuzz-XXXXXX.exc";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
      std::fprintf(stderr, "exception_list_fuzzer: cannot create %s: %s\n", pattern.c_str(), std::strerror(errno));
      std::abort();
    }
    close(fd);
    path_ = name.data();
  }
  ~TempExcFile() { std::remove(path_.c_str()); }
  TempExcFile(const TempExcFile&) = delete;
  TempExcFile& operator=(const TempExcFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class SilentGui : public kalidor::Gui {
 public:
  kalidor::MsgAnswer MessageBox(const std::string&, const std::string&, kalidor::MsgIcon,
                                kalidor::MsgButtons) override {
    return kalidor::MsgAnswer::kOk;
  }
  void ShowErrorBox(const std::string&, const std::string&) override {}
  void SetStatus(const std::string&) override {}
  void ProcessMessages() override {}
  void EnablePanels(bool) override {}
  void SetClipboardText(const std::string&) override {}
  void Beep() override {}
  std::optional<std::string> SelectFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> OpenFileDialog(const kalidor::FileDialogSpec&) override {
    return std::nullopt;
  }
  std::optional<std::string> SaveFileDialog(const kalidor::FileDialogSpec&) override {
    return std::nullopt;
  }
  void OpenWithDefaultApp(const std::string&) override {}
  void CloseMainWindow() override {}
};

std::vector<kalidor::ItemPtr> SmallResult() {
  std::vector<kalidor::ItemPtr> rows;
  const char* names[] = {"a\\", "f.txt", "a\\b\\", "g.txt", "c\\", "h.txt"};
  for (const char* name : names) {
    auto row = std::make_unique<kalidor::TItemInfo>();
    row->Name = name;
    row->IsDir = row->Name.back() == '\\';
    row->State = kalidor::ToRight;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TempExcFile file;
  const std::string& path = file.path();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  SilentGui gui;
  kalidor::ExceptionList list;
  bool failed = false;
  list.RereadExc(kalidor::ToInternalPath(path), "[none]", gui,
                 [&](const std::exception&) { failed = true; });
  if (failed) return 0;
  const auto& entries = list.entries();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (kalidor::DirCompare(entries[i - 1].path, entries[i].path) >= 0) std::abort();
  }
  std::vector<kalidor::ItemPtr> rows = SmallResult();
  std::vector<kalidor::TItemInfo*> visible;
  std::array<int, 5> counters{};
  try {
    kalidor::FilterResults(rows, list, {}, visible, counters);
  } catch (const kalidor::AssertionError&) {
    return 0;  // an entry without backslash stops the filter run, as it should
  }
  if (counters[kalidor::Excluded] + counters[kalidor::ToRight] != 3) std::abort();
  return 0;
}
