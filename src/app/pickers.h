// The snapshot and exception-file pickers: scanning a folder into a new
// snapshot, loading and removing a side's snapshot, and the folders and files
// dropped on the path, NST and exception-file fields.
//
// The two sides share each handler; `IsSource` picks the side's fields (the
// window passes whether the sender is the Source control). Dropped items come
// as full paths in internal form, in the order of the drop. None of these
// starts a comparison.
#pragma once

#include <string>
#include <vector>

#include "app/main_state.h"

namespace kalidor {

// "Open folder to scan, create and save NST-file": the folder dialog, then
// the save dialog preset with the folder's default snapshot name, then the scan.
void bOpenDir1Click(TMain& main, bool IsSource);

// The NST save dialog of the side, preset with `DefaultName`: the chosen
// name, or empty when the user cancels.
std::string sdNstExecuteEx(TMain& main, bool IsSource, const std::string& DefaultName);

// "Open NST-file from disk and make it current".
void bLoadNst1Click(TMain& main, bool IsSource);

// "Remove NST file from analysis": the side's fields are emptied.
void bClrNst1Click(TMain& main, bool IsSource);

// Folders dropped on a path field: all existing folders go into one
// snapshot; files are ignored; nothing happens when no folder was dropped.
void dftSrcPathDrop(TMain& main, bool IsSource, const std::vector<std::string>& items);

// Files dropped on an NST field: the first item is loaded when it is an
// existing file; everything else is ignored.
void dftNst1Drop(TMain& main, bool IsSource, const std::vector<std::string>& items);

// Files dropped on the exception-file field: the first item becomes the
// exception file when it is an existing file.
void dftExcFileDrop(TMain& main, const std::vector<std::string>& items);

}  // namespace kalidor
