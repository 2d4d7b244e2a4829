// TMain: the program-wide state of the main window and every operation on it
// that is not drawing.
//
// The window (or the console front end) owns one TMain and shows its fields;
// user changes are written back into the fields and the handlers below are
// called. Nothing here includes a GUI toolkit: the user is reached through the
// Gui interface, so tests drive every handler with a scripted fake.
//
// Ownership: the result list owns its rows. The visible list, the remembered
// row and the window's tree nodes only refer to rows of the result list; they
// are emptied or forgotten whenever the result list is cleared.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/exception_list.h"
#include "compare/result_rows.h"
#include "compare/visible_rows.h"
#include "platform/gui.h"
#include "scripts/program_copy.h"
#include "snapshot/item_info.h"
#include "snapshot/my_tree.h"

namespace kalidor {

class ScanAhead;

// The window fields whose contents are state the logic reads. Paths are in
// internal form; the window shows them in native form.
struct TMainFields {
  std::string edPath1;                         // Source folder list
  std::string edPath2;                         // Destination folder list
  std::string edNst1 = "[Src nst File Name]";  // Source snapshot file
  std::string edNst2 = "[Dst nst File Name]";  // Destination snapshot file
  std::string edExcFile = "[Exception File Name]";
  bool chkUseSize = false;
  bool chkUseDate = false;
  // "Shift h": the time shift of the comparison in hours
  // (CompareOptions::timeShift), -14 to 14; 0: none.
  int timeShift = 0;
  bool bToRight = true;  // filter buttons: true = down = shown
  bool bNotEqual = true;
  bool bToLeft = true;
  bool bViewTree = false;
  int gridRow = 1;       // current grid row; data rows count from 1
  int gridRowCount = 2;  // header row included
};

// What a view of TMain is told, so that it can follow the state. One observer
// (the window) is told; it never keeps a pointer to a row across
// ResultsClearing. All calls come on the GUI thread.
class TMainObserver {
 public:
  virtual ~TMainObserver() = default;
  // The result list is about to be cleared: forget every row now.
  virtual void ResultsClearing() {}
  // The visible list was rebuilt (a filter run), or emptied with the results.
  virtual void VisibleListChanged() {}
  // A window field (TMainFields) was changed by the logic.
  virtual void FieldsChanged() {}
};

// Grid selection rectangle; top == kNothingSaved means no selection is saved.
struct TGridRect {
  static constexpr int kNothingSaved = 2147483647;
  int left = 0;
  int top = kNothingSaved;
  int right = 0;
  int bottom = 0;
};

class TMain {
 public:
  // `gui` must outlive this object. `programPath` is the running executable
  // (internal form); the program folder is its folder when that is writable,
  // else the user's data folder (see app/program_folder.h). `build` says
  // whether it is the travelling copy (scripts/program_copy.h).
  TMain(Gui& gui, const std::string& programPath,
        ProgramBuild build = ProgramBuild::kWithLibraries);
  ~TMain();
  TMain(const TMain&) = delete;
  TMain& operator=(const TMain&) = delete;

  // --- Program-wide state -------------------------------------------------
  TMainFields fields;
  ResultRows ResultList;                // owns the rows
  VisibleRows VisibleList{ResultList};  // rows of ResultList, by index
  // The positions in VisibleList of its folder rows, in order: the folder
  // tree is built from them. Rebuilt and cleared together with VisibleList.
  std::vector<std::uint32_t> VisibleFolders;
  ExceptionList Exceptions;
  std::string SrcRoot;
  std::string DstRoot;
  // Folders marked as not listed in either snapshot of the last comparison,
  // which it left alone; see MergeResult.
  std::vector<UnlistedFolder> UnlistedFolders;
  std::array<int, 5> Counters{};  // indexed by TItemState
  ResultRow RememberedRow;        // a row of ResultList, or the null row
  TGridRect SavedSelection;
  bool SnapshotsChanged = true;
  int SuppressAutoCompare = 0;
  bool FirstActivation = true;
  // --dry-run: ExecuteBat previews the script instead of running it.
  bool DryRun = false;
  // True while the command line's arguments are carried out (FormActivate).
  // What they end with is then said in the status line only: a box would
  // stop a run that nobody watches (kalidor ... /MKBAT NAME /EXIT).
  bool CommandLineRuns = false;
  // Find's text of the last search, kept for the whole run (empty at start).
  std::string FindText;

  const std::string& ProgramFolder() const { return programFolder_; }
  const std::string& ProgramPath() const { return programPath_; }
  const std::string& ExcPlaceholder() const { return excPlaceholder_; }
  const std::string& SeparatorLine() const { return separatorLine_; }
  // The application title: the executable's file name without extension.
  std::string AppTitle() const;
  Gui& gui() { return gui_; }

  // The seam the window fills in: the selection as relative paths for "Add
  // to Exceptions".
  std::function<std::vector<std::string>()> GetCurSelection;
  // The view that follows the state; borrowed, may be null. It must outlive
  // this object or be reset to null before it goes.
  void SetObserver(TMainObserver* observer) { observer_ = observer; }
  void FieldsChanged() {
    if (observer_ != nullptr) observer_->FieldsChanged();
  }

  // --- Services ---------------------------------------------------------
  void EnabelControls(bool value);
  // The application's error box: the message with a full stop added when its
  // last character sorts after ".", under the application title.
  void ShowException(const std::exception& error);
  void SetStatus(const std::string& text);

  // --- Snapshots ----------------------------------------------------------
  // `ahead`, when given, is the scan of Path into FileName started already
  // (ScanAhead), which is finished here instead of scanning.
  void CreateNstFromFolder(bool IsSource, const std::string& Path, const std::string& FileName,
                           ScanAhead* ahead = nullptr);
  void LoadNst(bool IsSource, const std::string& FileName);

  // --- Comparison ---------------------------------------------------------
  void bCompareClick();
  void ClearResults();
  bool ConfirmRecompare();
  void chkUseSizeClick();
  // A change of Use Size / Use Date as the check box makes it: runs the
  // click handler only when the value changes.
  void SetUseSize(bool value);
  void SetUseDate(bool value);
  // A change of the time shift as its control makes it: like SetUseDate.
  void SetTimeShift(int hours);

  // --- Exception list -----------------------------------------------------
  void LoadExc(const std::string& FileName);
  void bOpenExcClick();
  void bEditExcClick();
  void bClrExcClick();
  void RereadExc();
  void mAddtoExceptionsClick();

  // --- Result filter ------------------------------------------------------
  void Filter();
  void bToRightClick();

  // --- Snapshot rewriting -------------------------------------------------
  void NormalizeNST(const std::string& FileName);
  // Each gives back what the written file holds; written as `mode` says
  // (TMyTree::SaveToNst).
  TMyTree::Totals SaveSrcNst(const std::string& FileName,
                             TextFileWriter::Mode mode = TextFileWriter::Mode::kReplace);
  TMyTree::Totals SaveDstNst(const std::string& FileName,
                             TextFileWriter::Mode mode = TextFileWriter::Mode::kReplace);
  void mNormalizeTotalCommanderNSTfileClick();
  // Writes SrcDiff.nst and DstDiff.nst into the program folder. In the
  // window an "Information" box names both files with what they hold (the
  // status line only, from the command line).
  void mCreateNSTfilesfordifferencesClick();

  // --- Scripts ------------------------------------------------------------
  void mCreateBATfilesClick();
  // Everything the menu command does after its save dialog, for the chosen
  // name (folder and prefix of the scripts). In the window an "Information"
  // box names the folder and says what each script will do (the status line
  // only, from the command line).
  void CreateBatFilesAs(const std::string& chosenName);
  // The save dialog of the scripts, preset with the default name; empty on cancel.
  std::string AskBatFileName();
  // Runs the chosen script; one that would delete asks first
  // (scripts/script_preview.h ConfirmDeletes), and No runs nothing.
  void mExecuteBATfileClick();
  // Runs the script, or with DryRun shows its preview (scripts/script_preview.h).
  void ExecuteBat(const std::string& FileName);
  // How many lines of the last script run failed and were given up with
  // Ignore (0 before any run).
  std::int64_t LastFailedLines() const { return lastFailedLines_; }

 private:
  std::int64_t lastFailedLines_ = 0;
  bool HasExceptionFile() const;
  // The side's snapshot file, or empty while the field shows its placeholder.
  std::string ChosenSnapshot(bool IsSource) const;
  std::string& PathField(bool IsSource) { return IsSource ? fields.edPath1 : fields.edPath2; }
  std::string& NstField(bool IsSource) { return IsSource ? fields.edNst1 : fields.edNst2; }
  void ShowFilterResult();
  // What the status line says of the comparison's counters.
  std::string ResultText() const;
  void ShowNothing();
  void ShowNoResult();
  // Takes the roots and the folders left alone of `merged` into SrcRoot,
  // DstRoot and UnlistedFolders.
  void KeepRootsAndUnlisted(MergeResult& merged);
  // The program folder's file `name`; the folder is made when missing.
  std::string ProgramFile(const std::string& name) const;
  // True when a person at the window's menu asked for the work: its result
  // is then shown in a box as well as in the status line.
  bool ShowsResultBox() const { return gui_.Policy().hasWindow && !CommandLineRuns; }
  // Without a window, says where a file the user did not name was written.
  void NoteWritten(const std::string& path);
  void ExplainWithoutWindow(const CompareOptions& options);
  // Throws `refusal` with the reason while the exception file cannot be read
  // whole (after one more try to read it).
  void RequireReadableExceptions(const std::string& refusal);

  Gui& gui_;
  TMainObserver* observer_ = nullptr;
  std::string programPath_;
  ProgramBuild build_;
  std::string programFolder_;
  std::string excPlaceholder_;
  std::string separatorLine_;
  bool namesOnlyNoted_ = false;
  // The shown result comes from a comparison by names only (neither Use
  // Size nor Use Date).
  bool namesOnlyResult_ = false;
};

// The text of the NST open dialog for the side, and the other constant titles.
const char* SaveTitle(bool IsSource);
const char* FolderTitle(bool IsSource);
const char* OpenTitle(bool IsSource);
inline constexpr const char* kNormalizeTitle = "Choose NST file to normalize";
FileDialogSpec NstOpenDialog(const std::string& title);
FileDialogSpec NstSaveDialog(bool IsSource, const std::string& defaultName);
FileDialogSpec ExcOpenDialog();
FileDialogSpec BatOpenDialog();
FileDialogSpec BatSaveDialog(const std::string& defaultName);

}  // namespace kalidor
