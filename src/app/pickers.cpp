/*
 * Turns clicks and drops for either side into calls on TMain: a scan into a new snapshot, a load,
 * or emptied fields. Both ways to scan, the button and the folder drop, ask sdNstExecuteEx for a
 * file name before they call CreateNstFromFolder, so a cancelled dialog ends the handler with no
 * scan started.
 */
#include "app/pickers.h"

#include "platform/native_path.h"
#include "platform/text_file.h"
#include "snapshot/folder_scanner.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

std::string& PathField(TMain& main, bool IsSource) {
  return IsSource ? main.fields.edPath1 : main.fields.edPath2;
}

}  // namespace

void bOpenDir1Click(TMain& main, bool IsSource) {
  std::string current = PathField(main, IsSource);
  // A list of several folders or an empty field leaves the dialog at its own start.
  std::string start = FolderExists(current) ? current : std::string();
  auto chosen = main.gui().SelectFolder(FolderTitle(IsSource), start);
  if (!chosen) return;
  // The name is asked for before the scan; an empty one means cancelled.
  std::string name = sdNstExecuteEx(main, IsSource, DefaultNstName(*chosen));
  if (name.empty()) return;
  main.CreateNstFromFolder(IsSource, WithTrailingBackslash(*chosen), name);
}

std::string sdNstExecuteEx(TMain& main, bool IsSource, const std::string& DefaultName) {
  auto chosen = main.gui().SaveFileDialog(NstSaveDialog(IsSource, DefaultName));
  return chosen ? *chosen : std::string();
}

void bLoadNst1Click(TMain& main, bool IsSource) {
  if (auto chosen = main.gui().OpenFileDialog(NstOpenDialog(OpenTitle(IsSource)))) {
    main.LoadNst(IsSource, *chosen);
  }
}

void bClrNst1Click(TMain& main, bool IsSource) {
  (IsSource ? main.fields.edNst1 : main.fields.edNst2).clear();
  // The flag and both fields are set before FieldsChanged runs, so that call finds the side
  // already emptied.
  main.SnapshotsChanged = true;
  PathField(main, IsSource).clear();
  main.FieldsChanged();
}

void dftSrcPathDrop(TMain& main, bool IsSource, const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& item : items) {
    // Folders "\a" and "\b" with a file between them give "\a\;\b\;", and the pop_back below drops
    // the last semicolon.
    if (FolderExists(item)) list += WithTrailingBackslash(item) + ";";
  }
  if (list.empty()) return;
  list.pop_back();
  // The suggested name comes from the first existing folder in drop order, while the scan gets the
  // whole list.
  std::string name = sdNstExecuteEx(main, IsSource, DefaultNstName(SplitList(list).front()));
  if (name.empty()) return;
  main.CreateNstFromFolder(IsSource, list, name);
}

void dftNst1Drop(TMain& main, bool IsSource, const std::vector<std::string>& items) {
  if (!items.empty() && FileExists(items.front())) main.LoadNst(IsSource, items.front());
}

void dftExcFileDrop(TMain& main, const std::vector<std::string>& items) {
  if (!items.empty() && FileExists(items.front())) main.LoadExc(items.front());
}

}  // namespace kalidor
