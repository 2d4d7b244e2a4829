#include "scripts/shell_twin.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/native_path.h"
#include "scripts/change_guard.h"

namespace kalidor {
namespace {

const char* const kSourceCopyComments[] = {
    "# This file is intended to run on the Source computer.",
    "# It copies new content from the Source computer to the transfer folder,",
    "# the folder this file lies in.",
};
const char* const kDestDelComments[] = {
    "# This file is intended to run on the Destination computer before \"3_Dest-Copy.sh\".",
    "# It deletes what is to go from the Destination computer before the new content comes.",
    "# A file that changed since the Destination's snapshot is kept.",
};
const char* const kDestCopyComments[] = {
    "# This file is intended to run on the Destination computer after \"2_Dest-Del.sh\".",
    "# It copies new content from the transfer folder, the folder this file lies in,",
    "# to the Destination folders.",
};

// What every line does, as functions; each failing line is said with its
// reason and the script goes on.
constexpr std::string_view kFunctions = R"sh(failed=0
fail() { failed=$((failed + 1)); printf 'Failed: %s\n    %s\n' "$1" "$2"; }
exists() { [ -e "$1" ] || [ -L "$1" ]; }
rec_path=
rec_size=
rec_time=
record() { rec_size=$1; rec_time=$2; rec_path=$3; }
# Prints why the file differs from its record (and succeeds); fails when no
# record names it or it is as recorded.
changed() {
  [ "$1" = "$rec_path" ] || return 1
  now=$(stat -L -c '%s %Y' -- "$1" 2>/dev/null) || { echo "its size and time cannot be read (stat), so it is kept"; return 0; }
  size=${now%% *}
  seconds=${now#* }
  time=$(date -d "@$((seconds - seconds % 2))" '+%Y-%m-%d %H:%M:%S' 2>/dev/null) || { echo "its time cannot be told (date), so it is kept"; return 0; }
  [ "$size" = "$rec_size" ] && [ "$time" = "$rec_time" ] && return 1
  echo "changed since its snapshot (recorded size $rec_size, time $rec_time; now size $size, time $time), so it is kept"
}
make_writable() {
  if why=$(changed "$1"); then fail "chmod u+w -- $1" "$why"
  elif ! exists "$1"; then fail "chmod u+w -- $1" "it is missing"
  elif [ ! -L "$1" ] && ! why=$(chmod u+w -- "$1" 2>&1); then fail "chmod u+w -- $1" "$why"; fi
}
delete_file() {
  if why=$(changed "$1"); then fail "rm -- $1" "$why"
  elif ! exists "$1"; then fail "rm -- $1" "it is missing"
  elif [ -d "$1" ] && [ ! -L "$1" ]; then fail "rm -- $1" "it is a folder"
  elif ! why=$(rm -f -- "$1" 2>&1); then fail "rm -- $1" "$why"; fi
}
remove_folder() { why=$(rmdir -- "$1" 2>&1) || fail "rmdir -- $1" "$why"; }
make_folder() { why=$(mkdir -- "$1" 2>&1) || fail "mkdir -- $1" "$why"; }
copy_file() {
  if exists "$2"; then fail "cp -p -- $1 $2" "the target exists already"
  elif ! why=$(cp -p -- "$1" "$2" 2>&1); then rm -f -- "$2"; fail "cp -p -- $1 $2" "$why"; fi
}
)sh";

template <std::size_t N>
void WriteComments(TextFileWriter& out, const char* const (&lines)[N]) {
  for (const char* line : lines) out.Write(std::string(line) + "\n");
}

// Gives execute permission to whoever may read the file.
void MakeExecutable(const std::string& nativePath) {
  struct stat info {};
  if (stat(nativePath.c_str(), &info) != 0) return;
  // A file system without permission bits (FAT) refuses; "sh NAME.sh" runs it then.
  (void)chmod(nativePath.c_str(), (info.st_mode & 07777) | ((info.st_mode & 0444) >> 2));
}

}  // namespace

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string ShellTwinName(const std::string& batFileName) {
  const std::string_view bat = ".bat";
  if (batFileName.size() >= bat.size() &&
      batFileName.compare(batFileName.size() - bat.size(), bat.size(), bat) == 0)
    return batFileName.substr(0, batFileName.size() - bat.size()) + ".sh";
  return batFileName + ".sh";
}

ShellTwinWriter::ShellTwinWriter(const std::string& stagingName, const std::string& twinName,
                                 ScriptKind kind, const std::string& programFileName,
                                 const std::string& batFileName)
    : stagingName_(stagingName), out_(stagingName, TextFileWriter::Mode::kReplace, twinName) {
  out_.Write("#!/bin/sh\n");
  switch (kind) {
    case ScriptKind::kSourceCopy:
      WriteComments(out_, kSourceCopyComments);
      break;
    case ScriptKind::kDestDel:
      WriteComments(out_, kDestDelComments);
      break;
    case ScriptKind::kDestCopy:
      WriteComments(out_, kDestCopyComments);
      break;
  }
  out_.Write("# The shell twin of \"" + batFileName +
             "\": it hands the work to the program copy beside it\n"
             "# when that runs, else it does the same lines itself. Run it as: sh " +
             BareFileName(twinName) + "\n\n");
  const std::string program = ShellQuoted("./" + programFileName);
  out_.Write("case $0 in */*) cd -- \"${0%/*}\" || exit 1 ;; esac\n");
  out_.Write("if [ -f " + program + " ] && [ -x " + program + " ] && " + program +
             " --version >/dev/null 2>&1; then\n  exec " + program + " /BAT " +
             ShellQuoted(batFileName) + " /EXIT\nfi\n\n");
  out_.Write(kFunctions);
  out_.Write("\n");
}

void ShellTwinWriter::Line(ScriptCommand command, const std::string& first,
                           const std::string& second) {
  const std::string path = ShellQuoted(ToNativePath(first));
  switch (command) {
    case ScriptCommand::kAttrib:
      out_.Write("make_writable " + path + "\n");
      break;
    case ScriptCommand::kDel:
      out_.Write("delete_file " + path + "\n");
      break;
    case ScriptCommand::kRd:
      out_.Write("remove_folder " + path + "\n");
      break;
    case ScriptCommand::kMd:
      out_.Write("make_folder " + path + "\n");
      break;
    case ScriptCommand::kCopy:
      out_.Write("copy_file " + path + " " + ShellQuoted(ToNativePath(second)) + "\n");
      break;
  }
}

void ShellTwinWriter::Record(const std::string& path, std::int64_t size, TDateTime time) {
  out_.Write("record " + std::to_string(size) + " " + ShellQuoted(RecordTimeText(time)) + " " +
             ShellQuoted(ToNativePath(path)) + "\n");
}

void ShellTwinWriter::Totals(const std::string& text) { totals_.push_back(text); }

void ShellTwinWriter::Finish() {
  out_.Write("\n");
  for (const std::string& text : totals_) out_.Write("echo " + ShellQuoted(text) + "\n");
  out_.Write("if [ \"$failed\" -gt 0 ]; then echo \"Failed lines: $failed\"; exit 1; fi\n");
  out_.Commit();
  MakeExecutable(ToNativePath(stagingName_));
}

}  // namespace kalidor
