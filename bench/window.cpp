// The window's benchmark: a comparison of N files (default 1,000,000, in N/10
// folders, every file of a different size on the two sides, or PERCENT of
// them: the others are Equal and hidden) shown in the grid under the
// offscreen platform. It measures
//   - the comparison without a window, and the time from the end of the
//     comparison in the window to the painted grid: at most 10 % of the first;
//   - page scrolls through the grid (Page Down, each painted at once): the
//     slowest must repaint within 16 ms; and a jump from the first row to
//     the last;
//   - the memory the view takes once the rows are there, per row;
//   - the folder tree of every folder row (N/10 of them): its nodes filled
//     in at most 10 % of the comparison's time, and filled in the window and
//     painted in at most 15 %.
// It prints a table and exits 0 when every target is met, 1 otherwise.
// Usage: kalidor_bench_window [N [PERCENT]]
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/folder_tree.h"
#include "app/main_state.h"
#include "platform/native_path.h"
#include "ui/folder_tree_view.h"
#include "ui/main_window.h"
#include "ui/result_grid.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Bytes of the heap in use: what the view allocates while showing the rows
// (resident memory would hide it, as freed blocks are taken again).
long long HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

// A snapshot of `files` files in files/10 folders; `sizeBase` sets the sizes
// of the files that differ, `percent` of every hundred, the others have the
// sizes of `sizeBase` 1.
void WriteSnapshot(const std::string& path, const std::string& root, long files, int sizeBase,
                   long percent) {
  std::ofstream out(path, std::ios::binary);
  out << root << "\r\n";
  const char* time = "\t2024.3.5\t10:00.00\r\n";
  char name[64];
  for (long file = 0; file < files; ++file) {
    if (file % 10 == 0) {
      std::snprintf(name, sizeof(name), "d%07ld\\\t0", file / 10);
      out << name << time;
    }
    const long base = file % 100 < percent ? sizeBase : 1;
    std::snprintf(name, sizeof(name), "f%08ld.dat\t%ld", file, base + file % 1000);
    out << name << time;
  }
}

// A Gui that shows nothing: the comparison without a window.
class SilentGui : public kalidor::Gui {
 public:
  kalidor::MsgAnswer MessageBox(const std::string&, const std::string&, kalidor::MsgIcon,
                                kalidor::MsgButtons) override {
    return kalidor::MsgAnswer::kOk;
  }
  void ShowErrorBox(const std::string&, const std::string& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
  }
  void SetStatus(const std::string&) override {}
  void ProcessMessages() override {}
  void EnablePanels(bool) override {}
  void ShowProgress(const kalidor::WorkProgress&) override {}
  void ArgumentDone() override {}
  // The window's answers: the benchmark measures what the window does.
  kalidor::FrontEndPolicy Policy() const override {
    return {.hasWindow = true, .stopsAtError = false};
  }
  void SetClipboardText(const std::string&) override {}
  void Beep() override {}
  std::optional<std::string> SelectFolder(const std::string&, const std::string&) override {
    return {};
  }
  std::optional<std::string> OpenFileDialog(const kalidor::FileDialogSpec&) override { return {}; }
  std::optional<std::string> SaveFileDialog(const kalidor::FileDialogSpec&) override { return {}; }
  void OpenWithDefaultApp(const std::string&) override {}
  void CloseMainWindow() override {}
};

void UseSnapshots(kalidor::TMain& main, const std::string& folder) {
  main.fields.edNst1 = kalidor::ToInternalPath(folder + "/src.nst");
  main.fields.edNst2 = kalidor::ToInternalPath(folder + "/dst.nst");
  main.fields.chkUseSize = true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Row {
  const char* what;
  double value;
  const char* unit;
  double target;
};

}  // namespace

int main(int argc, char** argv) {
  long files = argc > 1 ? std::atol(argv[1]) : 1000000;
  long percent = argc > 2 ? std::clamp(std::atol(argv[2]), 0L, 100L) : 100;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TZ", "UTC", 1);
  QApplication application(argc, argv);
  std::string folder =
      std::filesystem::temp_directory_path() / ("kalidor-bench-window-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  WriteSnapshot(folder + "/src.nst", "\\bench\\src\\", files, 1, percent);
  WriteSnapshot(folder + "/dst.nst", "\\bench\\dst\\", files, 2, percent);
  std::string program = kalidor::ToInternalPath(folder + "/kalidor");

  std::vector<double> plain;
  std::vector<double> shown;
  std::vector<double> gridTimes;
  long rows = 0;
  long long plainHeap = 0;
  for (int run = 0; run < 3; ++run) {
    SilentGui gui;
    kalidor::TMain main(gui, program);
    UseSnapshots(main, folder);
    long long before = HeapInUse();
    auto start = Clock::now();
    main.bCompareClick();
    plain.push_back(Seconds(start, Clock::now()));
    plainHeap = HeapInUse() - before;
    rows = static_cast<long>(main.VisibleList.size());
  }
  double scrollMax = 0;
  double scrollMedian = 0;
  double toLast = 0;
  double bytesPerRow = 0;
  double treeFill = 0;
  double treeNodes = 0;
  long folderRows = 0;
  for (int run = 0; run < 3; ++run) {
    kalidor::ui::MainWindow window(program, {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "window not exposed\n");
    kalidor::ui::ResultGrid& grid = *window.controls().dg1;
    UseSnapshots(window.state(), folder);
    long long before = HeapInUse();
    auto start = Clock::now();
    window.state().bCompareClick();
    grid.viewport()->repaint();
    shown.push_back(Seconds(start, Clock::now()));
    // What the view takes beyond the comparison's own lists and rows.
    bytesPerRow = static_cast<double>(HeapInUse() - before - plainHeap) / static_cast<double>(rows);
    // From the end of the comparison to the painted grid: what the window
    // does when it is told that the visible list was rebuilt, and the paint.
    window.model().Detach();
    auto end = Clock::now();
    window.VisibleListChanged();
    grid.viewport()->repaint();
    gridTimes.push_back(Seconds(end, Clock::now()));
    if (run > 0) continue;
    grid.setFocus();
    std::vector<double> pages;
    for (int page = 0; page < 200; ++page) {
      auto at = Clock::now();
      QTest::keyClick(&grid, Qt::Key_PageDown);
      grid.viewport()->repaint();
      pages.push_back(Seconds(at, Clock::now()) * 1000);
    }
    scrollMax = *std::max_element(pages.begin(), pages.end());
    scrollMedian = Median(pages);
    auto at = Clock::now();
    QTest::keyClick(&grid, Qt::Key_End);
    grid.viewport()->repaint();
    toLast = Seconds(at, Clock::now()) * 1000;
    // The folder tree of every folder row: its nodes alone, then shown and
    // painted in the window.
    for (const kalidor::ResultRow& row : window.state().VisibleList)
      folderRows += row.IsDir() ? 1 : 0;
    kalidor::FolderTree nodes;
    auto nodesStart = Clock::now();
    nodes.FillTree(window.state().VisibleList, window.state().VisibleFolders, nullptr);
    treeNodes = Seconds(nodesStart, Clock::now());
    auto treeStart = Clock::now();
    window.state().fields.bViewTree = true;
    window.bViewTreeClick();
    window.controls().tv1->viewport()->repaint();
    treeFill = Seconds(treeStart, Clock::now());
  }
  std::filesystem::remove_all(folder);

  double added = Median(gridTimes) / Median(plain) * 100;
  const Row table[] = {
      {"end of comparison to painted grid", added, "%", 10},
      {"page scroll, slowest", scrollMax, "ms", 16},
      {"page scroll, median", scrollMedian, "ms", 16},
      {"first row to last", toLast, "ms", 16},
      {"view memory per row", bytesPerRow, "bytes", 8},
      {"folder tree filled", treeNodes / Median(plain) * 100, "%", 10},
      {"folder tree filled and painted", treeFill / Median(plain) * 100, "%", 15},
  };
  std::printf(
      "rows %ld; comparison without the window %.3f s, in the window up to the painted "
      "grid %.3f s; from the comparison's end to the painted grid %.4f s (as %% of the first)\n",
      rows, Median(plain), Median(shown), Median(gridTimes));
  std::printf(
      "folder tree of %ld folder rows: nodes filled in %.3f s, filled in the window and "
      "painted in %.3f s (as %% of the comparison)\n",
      folderRows, treeNodes, treeFill);
  std::printf("%-34s %12s %8s  %s\n", "measure", "value", "target", "result");
  bool ok = true;
  for (const Row& row : table) {
    bool pass = row.value <= row.target;
    ok = ok && pass;
    std::printf("%-34s %9.2f %-5s %5.0f %s  %s\n", row.what, row.value, row.unit, row.target,
                row.unit, pass ? "PASS" : "FAIL");
  }
  return ok ? 0 : 1;
}
