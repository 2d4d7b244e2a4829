#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>

#include "app/pickers.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "platform/text_file.h"
#include "snapshot/folder_scanner.h"
#include "snapshot/path_order.h"
#include "snapshot/scan_ahead.h"

namespace kalidor {
namespace {

// A file name from the command line, made absolute: the fields, titles and
// messages show where the file is, and the name stays good wherever the
// program uses it later. Empty stays empty, "?" stays "?".
std::string FileValue(const std::string& nativeValue) {
  if (nativeValue.empty() || nativeValue == "?") return nativeValue;
  return MakeAbsolute(ToInternalPath(nativeValue));
}

// Every folder of a ";"-separated list made absolute.
std::string AbsoluteFolderList(const std::string& list) {
  std::string result;
  for (const std::string& folder : SplitList(list)) {
    if (!result.empty()) result += ';';
    result += folder.empty() ? folder : MakeAbsolute(folder);
  }
  return result;
}

// Every keyword, in capitals. Linux paths begin with "/" as keywords do, so
// an argument is first compared with these and only otherwise taken as a value.
constexpr std::string_view kKeywords[] = {"/SRC",  "/DST", "/EXC",  "/BAT",  "/NORM", "/MKBAT",
                                          "/TREE", "/NST", "/SIZE", "/DATE", "/CMP",  "/EXIT"};

bool IsKeyword(const std::string& argument) {
  const std::string upper = UpperAscii(argument);
  return std::find(std::begin(kKeywords), std::end(kKeywords), upper) != std::end(kKeywords);
}

// A snapshot value naming an existing folder without its closing separator:
// a folder cannot be loaded as a snapshot, so it is taken as that folder.
bool IsFolderWithoutBackslash(const std::string& value) {
  if (value.empty() || value.back() == '\\' || value == "?") return false;
  return FolderExists(MakeAbsolute(value));
}

// "/" and one segment of ASCII letters: a keyword, mistyped or unknown.
bool LooksLikeKeyword(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '/' &&
         std::all_of(argument.begin() + 1, argument.end(),
                     [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// What a bare argument (one that is neither a keyword nor a keyword's value)
// names. A folder is recognised before a file's extension.
enum class BareKind { kMissing, kFolder, kSnapshot, kExceptions, kScript, kOther };

BareKind KindOf(const std::string& path) {
  if (path.empty() || path == "?") return BareKind::kMissing;
  if (FolderExists(path)) return BareKind::kFolder;
  if (!FileExists(path)) return BareKind::kMissing;
  const std::string name = BareFileName(path);
  const auto dot = name.rfind('.');
  const std::string extension =
      dot == std::string::npos ? std::string() : UpperAscii(name.substr(dot));
  if (extension == ".NST") return BareKind::kSnapshot;
  if (extension == ".EXC") return BareKind::kExceptions;
  if (extension == ".SH" || extension == ".BAT") return BareKind::kScript;
  return BareKind::kOther;
}

// The command line's arguments, walked from left to right. A rule takes the
// arguments it uses one by one (its keyword first); when it fails, what it
// has taken is behind the cursor, so the command line goes on with the first
// argument it had not taken yet (a keyword in place of a value is handled
// next).
class ArgumentCursor {
 public:
  explicit ArgumentCursor(const std::vector<std::string>& args) : args_(args) {}

  bool AtEnd() const { return next_ >= args_.size(); }
  // How many arguments are not taken yet.
  std::size_t Left() const { return AtEnd() ? 0 : args_.size() - next_; }
  // The argument `ahead` places after the next one, not taken; requires
  // Left() > ahead.
  const std::string& Peek(std::size_t ahead = 0) const { return args_[next_ + ahead]; }
  // Takes the next argument; requires !AtEnd().
  const std::string& Next() { return args_[next_++]; }
  // Passes over the next argument, when there is one.
  void Skip() {
    if (!AtEnd()) ++next_;
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
};

class CommandLine {
 public:
  CommandLine(TMain& main, const std::vector<std::string>& args) : main_(main), args_(args) {}

  void Run() {
    ArgumentCursor cursor(args_);
    while (!cursor.AtEnd()) {
      // An interrupt ends the command line (Interrupted passes the guard).
      CheckInterrupt();
      try {
        Handle(cursor);
      } catch (const std::exception& error) {
        main_.ShowException(error);
        failed_ = true;
      }
      main_.gui().ArgumentDone();
      if (!cursor.AtEnd() && main_.gui().Policy().stopsAtError) {
        ReportStop(cursor);
        return;
      }
    }
  }

 private:
  // The next argument, the value of `keyword` (as typed); a keyword there
  // means the value is missing, and it is not taken.
  static const std::string& PeekValue(const ArgumentCursor& cursor, const std::string& keyword) {
    const std::string& value = cursor.Peek();
    if (IsKeyword(value)) {
      throw KalidorError("Missing parameter of " + keyword + "\r" + value +
                         " is a keyword, not a value");
    }
    return value;
  }
  // PeekValue, and the value taken.
  static const std::string& TakeValue(ArgumentCursor& cursor, const std::string& keyword) {
    PeekValue(cursor, keyword);
    return cursor.Next();
  }
  // The FileValue of the next argument, taken once it is made.
  static std::string TakeFileValue(ArgumentCursor& cursor, const std::string& keyword) {
    std::string value = FileValue(PeekValue(cursor, keyword));
    cursor.Next();
    return value;
  }

  // Writing or running scripts after a failed argument could act on what
  // that argument left half done (a snapshot or exception file not loaded):
  // such an argument only says that it is skipped. True when it is.
  bool SkippedAfterFailure(const std::string& keyword, const std::string& value) {
    if (!failed_) return false;
    main_.gui().MessageBox("Warning",
                           keyword + " " + value +
                               " is skipped\rAn earlier argument of the command line failed, and "
                               "no scripts are written or run after a failure",
                           MsgIcon::kWarning, MsgButtons::kOk);
    return true;
  }

  // A front end without a window ends the command line at its first error,
  // before the argument at `cursor`. An /EXIT alone left is no work undone
  // (the program ends anyway): then only the lines that failed in a script
  // run are named.
  void ReportStop(const ArgumentCursor& cursor) {
    const bool onlyExit = cursor.Left() == 1 && UpperAscii(cursor.Peek()) == "/EXIT";
    if (!onlyExit) {
      main_.gui().MessageBox("Warning",
                             "Stopped after the error: the arguments from " + cursor.Peek() +
                                 " on are not carried out",
                             MsgIcon::kWarning, MsgButtons::kOk);
    } else if (const std::int64_t failed = main_.LastFailedLines(); failed > 0) {
      main_.gui().MessageBox(
          "Warning",
          std::to_string(failed) + (failed == 1 ? " line" : " lines") + " failed; see above",
          MsgIcon::kWarning, MsgButtons::kOk);
    }
  }

  // Handles the next argument and takes what its rule uses.
  void Handle(ArgumentCursor& cursor) {
    const std::string& argument = cursor.Next();
    const std::string keyword = UpperAscii(argument);
    const bool hasValue = !cursor.AtEnd();
    if ((keyword == "/SRC" || keyword == "/DST") && hasValue) {
      Snapshot(keyword == "/SRC", argument, cursor);
      return;
    }
    if (keyword == "/EXC" && hasValue) {
      OpenFile(ExcOpenDialog(), TakeFileValue(cursor, argument),
               [this](const std::string& name) { main_.LoadExc(name); });
      return;
    }
    if (keyword == "/BAT" && hasValue) {
      // A bare script name stays bare: the executor then works in the
      // current folder, which is where a script calling the program lies.
      const std::string& value = PeekValue(cursor, argument);
      if (SkippedAfterFailure(argument, value)) {
        cursor.Next();
        return;
      }
      cursor.Next();
      OpenFile(BatOpenDialog(), value == "?" ? value : ToInternalPath(value),
               [this](const std::string& name) { main_.ExecuteBat(name); });
      return;
    }
    if (keyword == "/NORM" && hasValue) {
      OpenFile(NstOpenDialog(kNormalizeTitle), TakeFileValue(cursor, argument),
               [this](const std::string& name) { main_.NormalizeNST(name); });
      return;
    }
    if (keyword == "/MKBAT" && hasValue) {
      const std::string& given = PeekValue(cursor, argument);
      std::string value = FileValue(given);
      if (SkippedAfterFailure(argument, given)) {
        cursor.Next();
        return;
      }
      cursor.Next();
      if (!main_.ConfirmRecompare()) return;
      std::string name = value == "?" ? main_.AskBatFileName() : value;
      if (!name.empty()) main_.CreateBatFilesAs(name);
      return;
    }
    if (keyword == "/TREE") {
      if (!main_.gui().Policy().hasWindow) {
        // Nobody would see the tree: said and skipped, like a "?" that needs a dialog.
        main_.gui().MessageBox("Warning",
                               "\"/TREE\" needs the window, which a run without a window cannot "
                               "show; it is skipped",
                               MsgIcon::kWarning, MsgButtons::kOk);
        return;
      }
      main_.fields.bViewTree = true;
      main_.FieldsChanged();
      return;
    }
    if (keyword == "/NST") {
      main_.mCreateNSTfilesfordifferencesClick();
      return;
    }
    if (keyword == "/SIZE" || keyword == "/DATE") {
      ++main_.SuppressAutoCompare;
      keyword == "/SIZE" ? main_.SetUseSize(true) : main_.SetUseDate(true);
      --main_.SuppressAutoCompare;
      return;
    }
    if (keyword == "/CMP") {
      main_.bCompareClick();
      return;
    }
    if (keyword == "/EXIT") {
      main_.gui().CloseMainWindow();
      return;
    }
    if (argument.rfind("--", 0) == 0) {
      throw KalidorError("Illegal command line parameter\r" + argument +
                         "\rOptions come before the first keyword: kalidor " + argument +
                         " /BAT ...");
    }
    // A keyword whose value is missing at the end of the line.
    if (IsKeyword(argument)) throw KalidorError("Illegal command line parameter\r" + argument);
    Bare(argument);
  }

  // A bare argument: what the window does with that path dropped on its
  // field. A snapshot or a folder goes to the first side that has no
  // snapshot yet and that no bare argument before took; an exception file
  // is taken while none is chosen. What would replace a choice, a script
  // (never run by opening it) and any other file are refused.
  void Bare(const std::string& argument) {
    const std::string path = FileValue(argument);
    switch (KindOf(path)) {
      case BareKind::kMissing:
        // "/FOO" is rather a mistyped keyword than a file in the root folder.
        if (LooksLikeKeyword(argument)) {
          throw KalidorError("Illegal command line parameter\r" + argument);
        }
        throw KalidorError("Illegal command line parameter\r" + argument +
                           "\rNo keyword, and no file or folder of this name");
      case BareKind::kScript:
        throw KalidorError("Script not run\r" + argument +
                           "\rA script never runs by opening it: run it with Execute BAT-file... "
                           "in the Actions menu, or with /BAT");
      case BareKind::kOther:
        throw KalidorError("File not opened\r" + argument +
                           "\rWithout a keyword only a snapshot (.nst), an exception file (.exc) "
                           "or a folder is opened");
      case BareKind::kExceptions:
        BareExceptions(argument, path);
        return;
      case BareKind::kSnapshot:
        dftNst1Drop(main_, TakeSide("Snapshot not opened\r" + argument), {path});
        return;
      case BareKind::kFolder:
        BareFolder(argument, path);
        return;
    }
  }

  void BareExceptions(const std::string& argument, const std::string& path) {
    const std::string& field = main_.fields.edExcFile;
    if (excTaken_ || !(field.empty() || field == main_.ExcPlaceholder())) {
      throw KalidorError("Exception file not opened\r" + argument +
                         "\rThe exception file is chosen already, and nothing is replaced: "
                         "/EXC replaces it");
    }
    excTaken_ = true;
    dftExcFileDrop(main_, {path});
  }

  // Without a window nobody can name the folder's snapshot in the save
  // dialog: said and skipped, as a "?" that needs a dialog is. The side
  // stays taken, so that the next bare argument goes where it would go in
  // the window.
  void BareFolder(const std::string& argument, const std::string& path) {
    const bool isSource = TakeSide("Folder not scanned\r" + argument);
    if (!main_.gui().Policy().hasWindow) {
      const std::string folder =
          argument.empty() || argument.back() == '/' ? argument : argument + "/";
      main_.gui().MessageBox("Warning",
                             argument +
                                 " is a folder without a keyword: its snapshot is named in a "
                                 "dialog, which a run without a window cannot show; it is "
                                 "skipped (" +
                                 (isSource ? "/SRC " : "/DST ") + folder + " FILE.nst scans it)",
                             MsgIcon::kWarning, MsgButtons::kOk);
      return;
    }
    dftSrcPathDrop(main_, isSource, {path});
  }

  // The side a bare snapshot or folder goes to (true: Source), taken from
  // now on; throws `refusal` with the reason when both sides are taken.
  bool TakeSide(const std::string& refusal) {
    for (const bool isSource : {true, false}) {
      if (!SideFree(isSource)) continue;
      sideTaken_[isSource ? 0 : 1] = true;
      return isSource;
    }
    throw KalidorError(refusal +
                       "\rBoth sides have their snapshot already, and nothing is replaced: /SRC "
                       "and /DST replace one");
  }

  // No argument before gave the side a snapshot (its NST and path fields
  // are as at the start, or emptied) and no bare argument took it.
  bool SideFree(bool isSource) const {
    const TMainFields start;
    const std::string& nst = isSource ? main_.fields.edNst1 : main_.fields.edNst2;
    const std::string& folders = isSource ? main_.fields.edPath1 : main_.fields.edPath2;
    const bool unchosen = nst.empty() || nst == (isSource ? start.edNst1 : start.edNst2);
    return !sideTaken_[isSource ? 0 : 1] && unchosen && folders.empty();
  }

  // A keyword's value (taken) names a file to open, `value` ("?" asks in the
  // open dialog `spec`): `act` gets the name unless the dialog is cancelled.
  template <typename Act>
  void OpenFile(const FileDialogSpec& spec, const std::string& value, Act act) {
    std::string name = DealQuest(main_.gui(), spec, false, value);
    if (!name.empty()) act(name);
  }

  // "/SRC" or "/DST" (`keyword`, as typed, taken) with its value next: a
  // folder list (scanned into the NST file named by the argument after it)
  // or an NST file name (loaded).
  void Snapshot(bool isSource, const std::string& keyword, ArgumentCursor& cursor) {
    const std::string& given = TakeValue(cursor, keyword);
    std::string value = ToInternalPath(given);
    if (IsFolderWithoutBackslash(value)) {
      main_.gui().MessageBox(
          "Information",
          given + " is a folder: it is scanned as " + ToNativePath(MakeAbsolute(value)) + "/",
          MsgIcon::kInformation, MsgButtons::kOk);
      value += '\\';
    }
    if (value.empty() || value.back() != '\\') {
      std::string name =
          DealQuest(main_.gui(), NstOpenDialog(OpenTitle(isSource)), false, FileValue(given));
      if (!name.empty()) main_.LoadNst(isSource, name);
      return;
    }
    if (value == "?\\") {
      auto chosen = main_.gui().SelectFolder(FolderTitle(isSource), "");
      // No folder chosen (cancelled, or an empty choice): the folder and its
      // file name are skipped.
      if (!chosen || chosen->empty()) {
        cursor.Skip();
        return;
      }
      value = *chosen;
    }
    value = AbsoluteFolderList(value);
    if (cursor.AtEnd()) throw KalidorError("Missing SRC/DST parameter");
    // A keyword in place of the file name is handled next.
    const std::string fileName = TakeFileValue(cursor, keyword);
    // A list of separators only names no folder: the scan says so.
    const std::vector<std::string> folders = SplitList(value);
    std::string defaultName = folders.empty() ? std::string() : DefaultNstName(folders.front());
    std::string name = DealQuest(main_.gui(), NstSaveDialog(isSource, defaultName), true, fileName);
    if (name.empty()) return;
    const std::string list = WithTrailingBackslash(value);
    if (isSource) {
      StartDestinationScan(cursor, list, name);
      main_.CreateNstFromFolder(true, list, name);
      return;
    }
    std::unique_ptr<ScanAhead> ahead = std::move(ahead_);  // started for this argument, or none
    bool started = ahead && ahead->ListText() == list && ahead->FileName() == name;
    main_.CreateNstFromFolder(false, list, name, started ? ahead.get() : nullptr);
  }

  // A Source scan followed at once by a Destination scan
  // ("/DST folder/ b.nst" at `next`, no value asked for in a dialog): the
  // Destination is scanned meanwhile, unless one snapshot would lie in the
  // other's folders. Its messages and its snapshot wait for its turn.
  void StartDestinationScan(const ArgumentCursor& next, const std::string& sourceList,
                            const std::string& sourceName) {
    if (next.Left() < 3 || UpperAscii(next.Peek()) != "/DST") return;
    const std::string value = ToInternalPath(next.Peek(1));
    const std::string& file = next.Peek(2);
    if (value.empty() || value.back() != '\\' || value == "?\\" || IsKeyword(file) || file == "?")
      return;
    const std::string list = WithTrailingBackslash(AbsoluteFolderList(value));
    const std::string name = FileValue(file);
    if (!ScansIndependent(sourceList, sourceName, list, name)) return;
    try {
      ahead_ = std::make_unique<ScanAhead>(list, name, main_.gui().Policy());
    } catch (const std::system_error&) {
      // No thread for it: the Destination is scanned in its turn instead.
    }
  }

  TMain& main_;
  const std::vector<std::string>& args_;
  bool failed_ = false;               // an argument's guard caught an error
  std::array<bool, 2> sideTaken_{};   // Source, Destination: taken by a bare argument
  bool excTaken_ = false;             // a bare argument chose the exception file
  std::unique_ptr<ScanAhead> ahead_;  // the Destination scan started with the Source scan
};

}  // namespace

std::string DealQuest(Gui& gui, const FileDialogSpec& spec, bool saveDialog,
                      const std::string& value) {
  if (value != "?") return value;
  auto chosen = saveDialog ? gui.SaveFileDialog(spec) : gui.OpenFileDialog(spec);
  return chosen ? *chosen : std::string();
}

void FormActivate(TMain& main, const std::vector<std::string>& args) {
  if (!main.FirstActivation) return;
  main.FirstActivation = false;
  if (args.empty()) return;
  main.CommandLineRuns = true;
  try {
    CommandLine(main, args).Run();
  } catch (...) {
    main.CommandLineRuns = false;
    throw;
  }
  main.CommandLineRuns = false;
}

std::string UsageText(const std::string& programName) {
  return "Usage: " + programName +
         " [--headless] [--allow-wipe] [--on-error=WHAT] [--dry-run]\n"
         "       [--time-shift=H] [ARGUMENT...]\n"
         "Keeps two folder sets in step through snapshots, a comparison and\n"
         "synchronization scripts. Arguments are acted on from left to right:\n"
         "\n"
         "  /SRC FOLDER/ FILE.nst  scan the Source folders (';'-separated, each ending\n"
         "                         with '/') into a new snapshot FILE.nst\n"
         "  /SRC FILE.nst          use an existing Source snapshot\n"
         "  /DST ...               the same for the Destination\n"
         "  /EXC FILE.exc          use FILE.exc as the exception file\n"
         "  /SIZE                  compare file sizes (tick Use Size)\n"
         "  /DATE                  compare last-write times (tick Use Date)\n"
         "  /CMP                   compare the two snapshots and print the statistics\n"
         "  /NST                   write the differences as SrcDiff.nst and DstDiff.nst\n"
         "                         in the program folder\n"
         "  /MKBAT NAME            write the synchronization scripts NAME1_Source-Copy.bat,\n"
         "                         NAME2_Dest-Del.bat and NAME3_Dest-Copy.bat into the\n"
         "                         folder of NAME, each with its shell twin (NAME1_Source-\n"
         "                         Copy.sh, ...), and a copy of the program beside them,\n"
         "                         and say what they will copy and delete\n"
         "  /BAT SCRIPT.bat        run a synchronization script with the built-in executor;\n"
         "                         it stops before the first line when the files to copy\n"
         "                         need more space than is free on the target's disk\n"
         "  /NORM FILE.nst         rewrite a snapshot written by another tool in this\n"
         "                         program's order\n"
         "  /TREE                  show the folder tree (window only)\n"
         "  /EXIT                  close the program after the arguments\n"
         "  FILE.nst | FOLDER | FILE.exc\n"
         "                         without a keyword, as dropped on its field: the first\n"
         "                         snapshot or folder (scanned after the save dialog;\n"
         "                         without a window skipped) for the Source, the second\n"
         "                         for the Destination, the exception file; nothing is\n"
         "                         replaced, and a script (.sh, .bat) is refused: it\n"
         "                         runs only with /BAT or from the Actions menu\n"
         "\n"
         "A value '?' asks for the file in a dialog, '?/' after /SRC or /DST for the\n"
         "folder (window only; without a window such a value is reported and skipped).\n"
         "\n"
         "  --headless             run without a window even when a display is there\n"
         "  --allow-wipe           without a window, answer Yes when /MKBAT asks before\n"
         "                         scripts that would delete every Destination file (or\n"
         "                         more than half, from 100 on) or remove a Destination\n"
         "                         folder while a Source folder of another name is\n"
         "                         copied (the answer is otherwise No)\n"
         "  --on-error=WHAT        without a window, answer a failing script line with\n"
         "                         abort, ignore or retry-once (Retry, then Abort); by\n"
         "                         default the line asks on the terminal (one key: a, r,\n"
         "                         i, or e for every failing line), and is aborted when\n"
         "                         there is no terminal\n"
         "  --dry-run              with /BAT, change nothing: list what each line would\n"
         "                         do and mark with FAILS the lines that would fail\n"
         "                         (exit status 1 then; runs without a window)\n"
         "  --time-shift=H         with /DATE, count a file as equal in time when the\n"
         "                         Source's time is exactly H hours (-14 to 14) after the\n"
         "                         Destination's (H < 0: before), within two seconds:\n"
         "                         snapshots of computers in different time zones. In\n"
         "                         the window it is \"Shift h\"\n"
         "  --help                 show this text and exit\n"
         "  --version              show the version and exit\n"
         "\n"
         "Rules:\n"
         "  - Without /SIZE and /DATE a comparison sees names only: a file present on\n"
         "    both sides is never Unequal. Times are compared at two-second resolution.\n"
         "  - After a comparison with /DATE a warning says when most Unequal files of\n"
         "    equal size differ by the same whole number of hours (--time-shift).\n"
         "  - Names beginning with a dot and links to folders are not recorded (a note\n"
         "    after the scan counts them); a link to a file is recorded as its target.\n"
         "  - The Source and Destination folders must have the same last name.\n"
         "  - NAME1_Source-Copy.bat (on the Source computer) copies the new and changed\n"
         "    files into the transfer folder; NAME2_Dest-Del.bat (on the Destination\n"
         "    computer) deletes what is to go; NAME3_Dest-Copy.bat then copies the\n"
         "    carried files into place. A Destination file that changed after its\n"
         "    snapshot is never deleted or replaced.\n"
         "  - Where the program copy cannot run, 'sh NAME2_Dest-Del.sh' and the other\n"
         "    shell twins do the same lines by the executor's rules with POSIX tools,\n"
         "    print each failing line, go on and end with the executor's totals; the\n"
         "    Source-Copy twin writes the transfer record (cksum), the Dest-Copy twin\n"
         "    checks it (xxhsum for the program's records); the Dest-Del twin keeps a\n"
         "    changed file.\n"
         "  - SrcDiff.nst, DstDiff.nst, dummy.nst and Temp.exc go into the program's\n"
         "    folder when it is writable, else into $XDG_DATA_HOME/kalidor\n"
         "    (~/.local/share/kalidor).\n"
         "\n"
         "Without a window, messages go to standard error, the status text that each\n"
         "argument ends with goes to standard output, and the exit status is 1 when an\n"
         "error was shown (or a script run was given up), 0 otherwise. The first such\n"
         "error ends the run: the arguments after it are not carried out. An unknown\n"
         "option, or no arguments without a display, exits with 2.\n";
}

}  // namespace kalidor
