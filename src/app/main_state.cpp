#include "app/main_state.h"

#include <algorithm>

#include "app/program_folder.h"
#include "compare/comparison.h"
#include "compare/result_filter.h"
#include "compare/time_shift.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/posix_file.h"
#include "platform/staged_files.h"
#include "platform/text_file.h"
#include "scripts/script_executor.h"
#include "scripts/script_generator.h"
#include "scripts/script_preview.h"
#include "scripts/script_text.h"
#include "snapshot/folder_scanner.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"
#include "snapshot/scan_ahead.h"
#include "snapshot/snapshot_rewrite.h"

namespace kalidor {
namespace {

constexpr std::size_t kListReserve = 10000;
const char* const kNstFilter = "NST Files (*.nst)|*.nst|All Files (*.*)|*.*";
const char* const kBatFilter = "BAT Files (*.bat)|*.bat|All Files (*.*)|*.*";

// At most this many unused exception entries are named; the rest are counted.
constexpr std::size_t kUnusedNamed = 10;

std::string UnusedExceptionsWarning(const std::vector<std::string>& unused) {
  std::string text =
      "These exception entries hide nothing in this comparison (mistyped, or equal "
      "on both sides):";
  for (std::size_t i = 0; i < unused.size() && i < kUnusedNamed; ++i) text += "\r" + unused[i];
  if (unused.size() > kUnusedNamed)
    text += "\r... and " + std::to_string(unused.size() - kUnusedNamed) + " more";
  return text;
}

// Said in the window's status line after a comparison by names only that
// found files on both sides: their changes were not looked for.
const char* const kNamesOnlyNote =
    "  (names only: tick Use Size or Use Date to find changed files)";

// "/usb/x_1_Source-Copy.bat copies ..." lines of the box after /MKBAT.
std::string BatFilesWrittenText(const std::string& folder, const std::string& prefix,
                                const std::string& programName, const BatFilesSummary& summary) {
  std::string text = "Scripts written into " + ToNativePath(WithTrailingBackslash(folder)) + ":";
  for (ScriptKind kind : {ScriptKind::kSourceCopy, ScriptKind::kDestDel, ScriptKind::kDestCopy})
    text += "\r" + prefix + ScriptFileName(kind) + " " + ScriptDoes(kind, summary);
  return text + "\rBeside them: each script's shell twin (.sh) and the program " + programName;
}

// "/p/SrcDiff.nst holds 3 files (1500 bytes) and 2 folders of the Source".
std::string DiffNstText(const std::string& file, const TMyTree::Totals& holds, bool IsSource) {
  return ToNativePath(file) + " holds " + FilesText(holds.files, holds.totalSize) + " and " +
         FoldersText(holds.folders) + (IsSource ? " of the Source" : " of the Destination");
}

std::string BuildSeparatorLine() {
  std::string hyphens(33, '-');
  return ":: " + hyphens + " " + TodayText('.') + " " + hyphens;
}

}  // namespace

const char* SaveTitle(bool IsSource) {
  return IsSource ? "Select file to save SRC content" : "Select file to save DST content";
}
const char* FolderTitle(bool IsSource) {
  return IsSource ? "Select folder for SRC" : "Select folder for DST";
}
const char* OpenTitle(bool IsSource) {
  return IsSource ? "Select SRC nst file" : "Select DST nst file";
}

FileDialogSpec NstOpenDialog(const std::string& title) {
  FileDialogSpec spec;
  spec.title = title;
  spec.filter = kNstFilter;
  spec.defaultExt = "nst";
  return spec;
}

FileDialogSpec NstSaveDialog(bool IsSource, const std::string& defaultName) {
  FileDialogSpec spec = NstOpenDialog(SaveTitle(IsSource));
  spec.fileName = defaultName;
  spec.mustExist = false;
  spec.promptOverwrite = true;
  return spec;
}

FileDialogSpec ExcOpenDialog() {
  FileDialogSpec spec;
  spec.title = "Open/create Exception file";
  spec.filter = "Exception Files (*.exc)|*.exc|All Files (*.*)|*.*";
  spec.defaultExt = "exc";
  spec.mustExist = false;
  return spec;
}

FileDialogSpec BatOpenDialog() {
  FileDialogSpec spec;
  spec.title = "Open BAT file";
  spec.filter = kBatFilter;
  spec.defaultExt = "bat";
  return spec;
}

FileDialogSpec BatSaveDialog(const std::string& defaultName) {
  FileDialogSpec spec;
  spec.title = "Save BAT file";
  spec.filter = kBatFilter;
  spec.fileName = defaultName;
  spec.mustExist = false;
  spec.promptOverwrite = true;
  return spec;
}

TMain::TMain(Gui& gui, const std::string& programPath, ProgramBuild build)
    : gui_(gui),
      programPath_(programPath),
      build_(build),
      programFolder_(ProgramFolderFor(FolderPart(programPath))),
      excPlaceholder_(fields.edExcFile),
      separatorLine_(BuildSeparatorLine()) {
  VisibleList.reserve(kListReserve);
}

TMain::~TMain() {
  ClearResults();
  Exceptions.ClearExcDirList();
}

std::string TMain::AppTitle() const {
  std::string name = BareFileName(programPath_);
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void TMain::EnabelControls(bool value) { gui_.EnablePanels(value); }

void TMain::ShowException(const std::exception& error) {
  std::string text = error.what();
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  gui_.ShowErrorBox(AppTitle(), text);
}

void TMain::SetStatus(const std::string& text) { gui_.SetStatus(text); }

// --- Snapshots ---------------------------------------------------------------

void TMain::CreateNstFromFolder(bool IsSource, const std::string& Path, const std::string& FileName,
                                ScanAhead* ahead) {
  PathField(IsSource) = Path;
  FieldsChanged();
  if (ahead != nullptr) {
    PanelsDisabled disabled(gui_);  // the wait for the scan can be stopped
    ahead->Finish(gui_);
  } else {
    CreateNstFile(PathField(IsSource), FileName, gui_);
  }
  NstField(IsSource) = FileName;
  SnapshotsChanged = true;
  FieldsChanged();
  gui_.Beep();
}

void TMain::LoadNst(bool IsSource, const std::string& FileName) {
  NstField(IsSource) = FileName;
  SnapshotsChanged = true;
  PathField(IsSource).clear();
  NstReader reader(FileName);
  std::string header = reader.ReadHeader();
  TItemInfo first;
  bool hasEntry = reader.ReadEntry(first);
  PathField(IsSource) = header + (hasEntry ? first.Name : std::string());
}

// --- Comparison --------------------------------------------------------------

void TMain::bCompareClick() {
  std::string srcFile = fields.edNst1;
  std::string dstFile = fields.edNst2;
  bool srcMissing = !FileExists(srcFile);
  bool dstMissing = !FileExists(dstFile);
  if (srcMissing && dstMissing) {
    throw KalidorError("You should select at least one existsing nst file");
  }
  // Long work: the panels wait, and a stop is seen at each buffer the merge
  // reads (TextFileReader checks, and the window handles its events there).
  PanelsDisabled disabled(gui_);
  Counters[Equal] = 0;
  ClearResults();
  if (srcMissing || dstMissing) {
    std::string dummy = ProgramFile("dummy.nst");
    TextFileWriter writer(dummy, TextFileWriter::Mode::kReplace, {},
                          TextFileWriter::LinkRule::kProgramsFile);
    // A snapshot's first line is its root (a drive or share path where the
    // format began), so the empty stand-in needs one; a drive root names no
    // place on Linux, and the executor refuses any script line below it.
    writer.WriteLine("D:\\");
    writer.Commit();
    NoteWritten(dummy);
    (srcMissing ? srcFile : dstFile) = dummy;
  }
  CompareOptions options;
  options.useSize = fields.chkUseSize;
  options.useDate = fields.chkUseDate;
  options.timeShift = fields.timeShift;
  // A merge that fails keeps the roots it read and the folders it left alone
  // so far (a root it did not reach stays as it was); its rows are dropped.
  MergeResult merged;
  merged.srcRoot = SrcRoot;
  merged.dstRoot = DstRoot;
  try {
    MergeSnapshotsInto(srcFile, dstFile, options, merged);
  } catch (...) {
    KeepRootsAndUnlisted(merged);
    ShowNoResult();
    throw;
  }
  KeepRootsAndUnlisted(merged);
  ResultList = std::move(merged.rows);
  Counters[Equal] = merged.equalCount;
  namesOnlyResult_ = !options.useSize && !options.useDate;
  try {
    Filter();
  } catch (const Interrupted&) {
    ShowNoResult();  // stopped while the exception file was read
    throw;
  }
  SnapshotsChanged = false;
  if (!UnlistedFolders.empty()) {
    gui_.MessageBox("Warning", UnlistedFoldersWarning(UnlistedFolders), MsgIcon::kWarning,
                    MsgButtons::kOk);
  }
  const TimeShiftFinding shift = FindTimeShift(ResultList, options);
  if (shift.hours != 0) {
    gui_.MessageBox("Warning", TimeShiftWarning(shift), MsgIcon::kWarning, MsgButtons::kOk);
  }
  if (!gui_.Policy().hasWindow) ExplainWithoutWindow(options);
}

void TMain::KeepRootsAndUnlisted(MergeResult& merged) {
  SrcRoot = std::move(merged.srcRoot);
  DstRoot = std::move(merged.dstRoot);
  UnlistedFolders = std::move(merged.unlisted);
}

// A merge that failed or was stopped part-way shows nothing: empty lists,
// zero counters.
void TMain::ShowNoResult() {
  ClearResults();
  Counters.fill(0);
  namesOnlyResult_ = false;
  ShowFilterResult();
}

// Without a window nobody sees the check boxes or the rows: what they would
// show goes into messages. The note on names only comes once a run.
void TMain::ExplainWithoutWindow(const CompareOptions& options) {
  if (!options.useSize && !options.useDate && !namesOnlyNoted_) {
    namesOnlyNoted_ = true;
    gui_.MessageBox("Information",
                    "Without /SIZE and /DATE the comparison sees names only: a file present on "
                    "both sides is never Unequal",
                    MsgIcon::kInformation, MsgButtons::kOk);
  }
  if (Exceptions.Unreadable()) return;
  std::vector<std::string> unused = UnusedExceptions(ResultList, Exceptions);
  if (!unused.empty())
    gui_.MessageBox("Warning", UnusedExceptionsWarning(unused), MsgIcon::kWarning, MsgButtons::kOk);
}

std::string TMain::ProgramFile(const std::string& name) const {
  EnsureFolder(programFolder_);
  return programFolder_ + name;
}

void TMain::NoteWritten(const std::string& path) {
  if (!gui_.Policy().hasWindow) {
    gui_.MessageBox("Information", "Written: " + ToNativePath(path), MsgIcon::kInformation,
                    MsgButtons::kOk);
  }
}

void TMain::ClearResults() {
  VisibleList.clear();
  VisibleList.reserve(kListReserve);
  VisibleFolders.clear();
  RememberedRow = ResultRow();
  if (observer_ != nullptr) observer_->ResultsClearing();
  ResultList.clear();
}

bool TMain::ConfirmRecompare() {
  if (!SnapshotsChanged) return true;
  MsgAnswer answer = gui_.MessageBox(
      "Warning",
      "You should recompare before continue action.\r\rPress \"Yes\" to recompare and continue "
      "action\rPress \"No\" to continue action without recompare\rPress \"Cancel\" to cancel "
      "action",
      MsgIcon::kWarning, MsgButtons::kYesNoCancel);
  if (answer == MsgAnswer::kCancel) return false;
  if (answer == MsgAnswer::kYes) bCompareClick();
  return true;
}

void TMain::chkUseSizeClick() {
  if (SuppressAutoCompare == 0) bCompareClick();
}

void TMain::SetUseSize(bool value) {
  if (fields.chkUseSize == value) return;
  fields.chkUseSize = value;
  chkUseSizeClick();
}

void TMain::SetUseDate(bool value) {
  if (fields.chkUseDate == value) return;
  fields.chkUseDate = value;
  chkUseSizeClick();
}

void TMain::SetTimeShift(int hours) {
  if (fields.timeShift == hours) return;
  fields.timeShift = hours;
  chkUseSizeClick();
}

// --- Exception list ----------------------------------------------------------

std::string TMain::ChosenSnapshot(bool IsSource) const {
  const TMainFields unchosen;
  const std::string& field = IsSource ? fields.edNst1 : fields.edNst2;
  return field == (IsSource ? unchosen.edNst1 : unchosen.edNst2) ? std::string() : field;
}

bool TMain::HasExceptionFile() const {
  return !fields.edExcFile.empty() && fields.edExcFile != excPlaceholder_;
}

void TMain::LoadExc(const std::string& FileName) {
  fields.edExcFile = FileName;
  Exceptions.MarkChosen();
  FieldsChanged();
}

void TMain::bOpenExcClick() {
  if (auto chosen = gui_.OpenFileDialog(ExcOpenDialog())) LoadExc(*chosen);
}

void TMain::bEditExcClick() {
  if (HasExceptionFile()) gui_.OpenWithDefaultApp(fields.edExcFile);
}

void TMain::bClrExcClick() {
  fields.edExcFile.clear();
  Exceptions.MarkChosen();
  FieldsChanged();
}

void TMain::RereadExc() {
  Exceptions.RereadExc(fields.edExcFile, excPlaceholder_, gui_,
                       [this](const std::exception& error) { ShowException(error); });
}

void TMain::mAddtoExceptionsClick() {
  std::vector<std::string> paths = GetCurSelection ? GetCurSelection() : std::vector<std::string>();
  if (paths.empty()) return;
  if (!HasExceptionFile()) {
    LoadExc(ProgramFile("Temp.exc"));
    TextFileWriter empty(fields.edExcFile, TextFileWriter::Mode::kReplace, {},
                         TextFileWriter::LinkRule::kProgramsFile);
    empty.Commit();
    NoteWritten(fields.edExcFile);
  }
  Exceptions.ExcChanged = true;
  if (!FileExists(fields.edExcFile)) {
    gui_.MessageBox("Error", "Exception file not exists\r" + ToNativePath(fields.edExcFile),
                    MsgIcon::kError, MsgButtons::kOk);
    return;
  }
  // The exception file the program made for itself is its own to write.
  const auto rule = fields.edExcFile == ProgramFile("Temp.exc")
                        ? TextFileWriter::LinkRule::kProgramsFile
                        : TextFileWriter::LinkRule::kUsersFile;
  Exceptions.AppendPaths(fields.edExcFile, paths, separatorLine_, rule);
  Filter();
}

// --- Result filter -----------------------------------------------------------

void TMain::Filter() {
  std::size_t row = fields.gridRow > 0 ? static_cast<std::size_t>(fields.gridRow) : 1;
  if (row - 1 < VisibleList.size()) RememberedRow = VisibleList[row - 1];
  RereadExc();
  FilterButtons buttons;
  buttons.toRight = fields.bToRight;
  buttons.notEqual = fields.bNotEqual;
  buttons.toLeft = fields.bToLeft;
  if (Exceptions.Unreadable()) {
    ShowNothing();
  } else {
    FilterResults(Exceptions, buttons, VisibleList, Counters, &VisibleFolders);
  }
  ShowFilterResult();
}

// An exception file that cannot be read leaves unknown what it hides: no row
// is shown (nor, from the empty list, saved or scripted), and the counters
// of shown and hidden rows say so.
void TMain::ShowNothing() {
  VisibleList.clear();
  VisibleFolders.clear();
  for (TItemState kind : {Excluded, Unequal, ToLeft, ToRight}) Counters[kind] = 0;
}

void TMain::RequireReadableExceptions(const std::string& refusal) {
  if (!Exceptions.Unreadable()) return;
  // The file may have been mended since: one more read, whose error is the
  // refusal's reason rather than a box of its own.
  Exceptions.RereadExc(fields.edExcFile, excPlaceholder_, gui_, [](const std::exception&) {});
  if (!Exceptions.Unreadable()) {
    Filter();
    return;
  }
  throw KalidorError(refusal + ": the exception file cannot be read whole\r" +
                     Exceptions.ReadError());
}

void TMain::ShowFilterResult() {
  int visible = static_cast<int>(VisibleList.size());
  fields.gridRowCount = visible == 0 ? 2 : visible + 1;
  const std::size_t found = VisibleList.Find(RememberedRow);
  if (found != VisibleRows::npos) {
    fields.gridRow = static_cast<int>(found) + 1;
  } else {
    fields.gridRow = std::clamp(fields.gridRow, 1, fields.gridRowCount - 1);
  }
  SavedSelection.top = TGridRect::kNothingSaved;
  SetStatus(ResultText());
  if (observer_ != nullptr) observer_->VisibleListChanged();
}

// Without a window the note on names only is a message of its own
// (ExplainWithoutWindow), and standard output keeps the counters alone.
std::string TMain::ResultText() const {
  std::string text = "Equal: " + std::to_string(Counters[Equal]) +
                     "  Unequal: " + std::to_string(Counters[Unequal]) +
                     "  ToRight: " + std::to_string(Counters[ToRight]) +
                     "  ToLeft: " + std::to_string(Counters[ToLeft]) +
                     "  Excuded: " + std::to_string(Counters[Excluded]);
  if (namesOnlyResult_ && Counters[Equal] > 0 && gui_.Policy().hasWindow) text += kNamesOnlyNote;
  return text;
}

void TMain::bToRightClick() { Filter(); }

// --- Snapshot rewriting ------------------------------------------------------

void TMain::NormalizeNST(const std::string& FileName) { kalidor::NormalizeNST(FileName); }

TMyTree::Totals TMain::SaveSrcNst(const std::string& FileName, TextFileWriter::Mode mode) {
  RequireReadableExceptions("Can't write the difference snapshot");
  return SaveDiffNst(VisibleList, true, SrcRoot, FileName, UnlistedEntries(UnlistedFolders, true),
                     mode);
}

TMyTree::Totals TMain::SaveDstNst(const std::string& FileName, TextFileWriter::Mode mode) {
  RequireReadableExceptions("Can't write the difference snapshot");
  return SaveDiffNst(VisibleList, false, DstRoot, FileName, UnlistedEntries(UnlistedFolders, false),
                     mode);
}

void TMain::mNormalizeTotalCommanderNSTfileClick() {
  auto chosen = gui_.OpenFileDialog(NstOpenDialog(kNormalizeTitle));
  if (!chosen) return;
  SetStatus("");
  {
    PanelsDisabled disabled(gui_);  // long work: the file is rewritten whole, or not at all
    NormalizeNST(*chosen);
  }
  gui_.MessageBox("Information", "File rewritten\r" + ToNativePath(*chosen), MsgIcon::kInformation,
                  MsgButtons::kOk);
  SetStatus("Done!");
  gui_.Beep();
}

void TMain::mCreateNSTfilesfordifferencesClick() {
  if (!ConfirmRecompare()) return;
  SetStatus("");
  // The two files describe one comparison: both are put in place, or
  // neither (a pair of two runs would describe no comparison at all). Each
  // is written as a new file under its staging name and synced once, with
  // the other, when they are put in place.
  const std::string source = ProgramFile("SrcDiff.nst");
  const std::string destination = ProgramFile("DstDiff.nst");
  TMyTree::Totals sourceHolds, destinationHolds;
  {
    PanelsDisabled disabled(gui_);  // long work; a stop leaves neither file
    StagedFiles staged;
    for (const std::string* target : {&source, &destination}) {
      RefuseLinkAt(*target);
      const std::string staging = ToInternalPath(TempPathBeside(ToNativePath(*target)));
      staged.Add(ToNativePath(staging), *target);
      TMyTree::Totals& holds = target == &source ? sourceHolds : destinationHolds;
      holds = target == &source ? SaveSrcNst(staging, TextFileWriter::Mode::kCreate)
                                : SaveDstNst(staging, TextFileWriter::Mode::kCreate);
    }
    staged.Publish();
  }
  NoteWritten(source);
  NoteWritten(destination);
  const std::string written = DiffNstText(source, sourceHolds, true) + "\r" +
                              DiffNstText(destination, destinationHolds, false);
  if (!gui_.Policy().hasWindow) {
    SetStatus("Done!");  // the messages named both files
  } else if (CommandLineRuns) {
    std::string oneLine = written;
    oneLine.replace(oneLine.find('\r'), 1, "; ");
    SetStatus("Done!  " + oneLine);
  } else {
    SetStatus("Done!  SrcDiff.nst and DstDiff.nst written into " + ToNativePath(programFolder_));
  }
  gui_.Beep();
  if (ShowsResultBox()) {
    gui_.MessageBox("Information", "Differences written as snapshots:\r" + written,
                    MsgIcon::kInformation, MsgButtons::kOk);
  }
}

// --- Scripts -----------------------------------------------------------------

void TMain::mCreateBATfilesClick() {
  if (!ConfirmRecompare()) return;
  SetStatus("");
  std::string chosen = AskBatFileName();
  if (!chosen.empty()) CreateBatFilesAs(chosen);
}

std::string TMain::AskBatFileName() {
  auto chosen = gui_.SaveFileDialog(BatSaveDialog(LastFolderName(fields.edPath2) + "_"));
  return chosen ? *chosen : std::string();
}

void TMain::CreateBatFilesAs(const std::string& chosenName) {
  RequireReadableExceptions("Can't create the BAT files");
  std::string absolute = MakeAbsolute(chosenName);
  std::string folder = FolderPart(absolute);
  std::string prefix = absolute.substr(folder.size());
  auto colon = prefix.rfind(':');
  if (colon != std::string::npos) prefix.erase(0, colon + 1);
  ScriptSources sources;
  sources.visibleList = &VisibleList;
  sources.srcRoot = SrcRoot;
  sources.dstRoot = DstRoot;
  sources.srcNstFile = ChosenSnapshot(true);
  sources.dstNstFile = ChosenSnapshot(false);
  sources.programPath = programPath_;
  sources.programCopy = ChooseProgramCopy(programPath_, build_);
  BatFilesSummary summary;
  bool written = false;
  {
    PanelsDisabled disabled(gui_);  // long work; a stop leaves none of the set
    written = CreateBatFiles(folder, prefix, sources, gui_, &summary);
  }
  if (!written) {
    SetStatus("No BAT files written");
    return;
  }
  // Without a window the summary is printed on a line of its own; from the
  // command line in the window the status line holds it whole; a person at
  // the menu reads it in the box, which names the files.
  if (!gui_.Policy().hasWindow) {
    SetStatus("Done!\r" + SummaryText(summary));
  } else if (CommandLineRuns) {
    SetStatus("Done!  " + SummaryText(summary));
  } else {
    SetStatus("Done!  Scripts written into " + ToNativePath(WithTrailingBackslash(folder)));
  }
  gui_.Beep();
  if (ShowsResultBox()) {
    gui_.MessageBox("Information",
                    BatFilesWrittenText(folder, prefix, BareFileName(programPath_), summary),
                    MsgIcon::kInformation, MsgButtons::kOk);
  }
}

void TMain::mExecuteBATfileClick() {
  auto chosen = gui_.OpenFileDialog(BatOpenDialog());
  if (!chosen) return;
  // Absolute, as the preview makes the script's folder current.
  const std::string script = MakeAbsolute(*chosen);
  if (!DryRun && !ConfirmDeletes(script, gui_)) {
    SetStatus("Not run");
    return;
  }
  ExecuteBat(script);
}

void TMain::ExecuteBat(const std::string& FileName) {
  if (DryRun) {
    PreviewBat(FileName, gui_);
    return;
  }
  lastFailedLines_ = 0;
  kalidor::ExecuteBat(FileName, gui_, &lastFailedLines_);
}

}  // namespace kalidor
