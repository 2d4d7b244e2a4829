#include "scripts/shell_twin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "platform/native_path.h"
#include "scripts/change_guard.h"
#include "scripts/transfer_record.h"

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

// What a shell cannot make safe, said where the user reads the twin.
constexpr std::string_view kRaces = R"SH(#
# What this twin cannot make safe: a shell names every path from its start
# and follows links. Before each line it checks that no folder of the path
# below the marked root (of a transfer path: below this folder) is a
# symbolic link, so a link put there before the run makes the line fail; a
# folder swapped for a link between that check and the command (mkdir, rm,
# rmdir, chmod, cat, ln, mv) is still followed. A copy is written into a
# temporary file created exclusively and gets its name by ln, which never
# replaces; where the file system has no hard links, mv -n does it, which
# older mv versions do as a check and then a rename (a file of that name
# made between the two is replaced). A folder made under the target's name
# between the check and ln or mv receives the copy inside it. The program
# copy opens every folder without following links and puts a copy in place
# in one step: where it runs, it is the safe way.
)SH";

// What every line does, as functions; each failing line is said with its
// reason and the script goes on. Every function works on global variables
// (sh has no others), each function's own names apart from the others'.
constexpr std::string_view kFunctions = R"SH(cr=$(printf '\r')
here=$(pwd -P)
failed=0 done_before=0 made=0 copied=0 copied_bytes=0 removed=0 deleted=0 deleted_bytes=0
copies= removals= checking= record_tmp= record_failed= tmp_file= tmp_count=0 totals=
link_reason='a folder of the path is a symbolic link'

# A stop removes the temporary files of the run.
stop() { [ -z "$tmp_file" ] || rm -f -- "$tmp_file"; [ -z "$record_tmp" ] || rm -f -- "$record_tmp"; exit "$1"; }
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM

fail() { failed=$((failed + 1)); printf 'Failed: %s\n    %s\n' "$1" "$2"; }
already() { done_before=$((done_before + 1)); }
refuse() { printf '%s\n' "$1" >&2; exit 1; }
exists() { [ -e "$1" ] || [ -h "$1" ]; }
# Two times within two seconds of each other (a FAT disk keeps two).
near() { [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ]; }
# Local time at two-second resolution, as snapshots and record lines say it.
time_text() { date -d "@$(($1 - $1 % 2))" '+%Y-%m-%d %H:%M:%S' 2>/dev/null || printf '@%s' "$1"; }
described() { printf 'size %s, time %s' "$1" "$(time_text "$2")"; }
octal() { printf '%o' $((0$1 & 0777)); }

# The folder of $1 in `up`: "." for a bare name, "/" for a name in "/".
folder_of() {
  case $1 in
    */*) up=${1%/*}; [ -n "$up" ] || up=/ ;;
    *) up=. ;;
  esac
}

# True when a folder of the path $1 (not its last name) is a symbolic link:
# below the marked root for a path in it, from "/" for another absolute
# path, from this folder for a transfer path.
linked() {
  walked=
  case $1 in /*) walked=/ ;; esac
  if [ -n "$root" ]; then case $1 in "$root"?*) walked=$root ;; esac; fi
  rest=${1#"$walked"}
  while :; do
    case $rest in */*) ;; *) return 1 ;; esac
    walked=$walked${rest%%/*}
    rest=${rest#*/}
    [ -h "$walked" ] && return 0
    walked=$walked/
  done
}

# True when nothing has the name $1 because it is gone: below the marked
# root the first folder on its way that is there, else its own folder, is a
# folder that can be searched. A folder that cannot be searched, or a file
# where a folder should be, proves nothing.
gone() {
  exists "$1" && return 1
  folder_of "$1"
  if [ -n "$root" ]; then
    case $1 in "$root"?*) while ! exists "$up"; do folder_of "$up"; done ;; esac
  fi
  [ -d "$up" ] && [ -x "$up" ]
}

# The record line before a file's chmod and rm lines: its size and time in
# the Destination snapshot.
rec_path=
rec_size=
rec_time=
record() { rec_size=$1; rec_time=$2; rec_path=$3; }

# True, with the reason in `why`, when the file $1 that the last record
# names must be kept: it changed since its snapshot, or it cannot be told.
kept() {
  why=
  [ "$1" = "$rec_path" ] || return 1
  gone "$1" && return 1
  if [ -d "$1" ] && [ ! -h "$1" ]; then why="it is a folder"; return 0; fi
  if [ ! -f "$1" ]; then why="it is no regular file"; return 0; fi
  now=$(stat -L -c '%s %Y' -- "$1" 2>/dev/null) || { why="its size and time cannot be read (stat), so it is kept"; return 0; }
  size=${now%% *}
  seconds=${now#* }
  time=$(date -d "@$((seconds - seconds % 2))" '+%Y-%m-%d %H:%M:%S' 2>/dev/null) || { why="its time cannot be told (date), so it is kept"; return 0; }
  [ "$size" = "$rec_size" ] && [ "$time" = "$rec_time" ] && return 1
  why="changed since its snapshot (recorded size $rec_size, time $rec_time; now size $size, time $time)"
}

make_writable() {
  what="chmod u+w -- $1"
  if linked "$1"; then fail "$what" "$link_reason"
  elif kept "$1"; then fail "$what" "$why"
  elif gone "$1"; then already
  elif [ -h "$1" ]; then : # a link has no permission bits of its own
  elif ! why=$(chmod u+w -- "$1" 2>&1); then fail "$what" "$why"; fi
}

delete_file() {
  what="rm -- $1"
  if linked "$1"; then fail "$what" "$link_reason"; return; fi
  if kept "$1"; then fail "$what" "$why"; return; fi
  removals=1
  if gone "$1"; then already
  elif ! exists "$1"; then fail "$what" "it cannot be reached: a folder of its path cannot be searched or is no folder"
  elif [ -d "$1" ] && [ ! -h "$1" ]; then fail "$what" "it is a folder"
  else
    size=0
    if [ -f "$1" ]; then size=$(stat -L -c %s -- "$1" 2>/dev/null) || size=0; fi
    if why=$(rm -f -- "$1" 2>&1) && ! exists "$1"; then
      deleted=$((deleted + 1))
      deleted_bytes=$((deleted_bytes + size))
    else
      fail "$what" "${why:-it is still there}"
    fi
  fi
}

remove_folder() {
  what="rmdir -- $1"
  removals=1
  if linked "$1"; then fail "$what" "$link_reason"
  elif gone "$1"; then already
  elif why=$(rmdir -- "$1" 2>&1); then removed=$((removed + 1))
  else fail "$what" "$why"; fi
}

make_folder() {
  what="mkdir -- $1"
  copies=1
  if linked "$1"; then fail "$what" "$link_reason"
  elif [ -d "$1" ] && [ ! -h "$1" ]; then already
  elif exists "$1"; then fail "$what" "something that is no folder has that name"
  elif why=$(mkdir -- "$1" 2>&1); then made=$((made + 1))
  else fail "$what" "$why"; fi
}

# The stamp of the file to copy $1: `s_size`, `s_time` (whole seconds),
# `s_mode` (octal); status 1 with `why` when it is missing or no regular file.
source_stamp() {
  if [ ! -f "$1" ]; then
    if exists "$1"; then why="the file to copy is no regular file"; else why="the file to copy is missing"; fi
    return 1
  fi
  st=$(stat -L -c '%s %Y %a' -- "$1" 2>&1) || { why=$st; return 1; }
  s_size=${st%% *}
  st=${st#* }
  s_time=${st%% *}
  s_mode=${st#* }
}

# The size and time of the existing $1: `t_size`, `t_time`.
there() {
  tt=$(stat -L -c '%s %Y' -- "$1" 2>/dev/null) || { t_size=unknown; t_time=0; return 1; }
  t_size=${tt%% *}
  t_time=${tt#* }
}

# True when the existing $2 is a file of the size $3 and a time within two
# seconds of $4 that holds the bytes of $1.
same_as() {
  there "$2" && [ -f "$2" ] && [ "$t_size" = "$3" ] && near "$t_time" "$4" && cmp -s -- "$1" "$2"
}

# The checksum of the file $1 of the kind $2 ("cksum", "xxh128") as a
# transfer record writes it: `sum` (and for cksum the bytes read,
# `sum_size`); status 1 with `why` when it cannot be computed.
checksum_of() {
  case $2 in
    cksum) out=$(cksum < "$1") || { why="its checksum cannot be computed (cksum)"; return 1; }
      sum=cksum:${out%% *}
      sum_size=${out#* }
      sum_size=${sum_size%% *} ;;
    xxh128) out=$(xxhsum -H2 < "$1") || { why="its checksum cannot be computed (xxhsum)"; return 1; }
      sum=xxh128:${out%% *} ;;
    *) why="its checksum is of an unknown kind"; return 1 ;;
  esac
}

# True when a checksum of the kind $1 can be checked here, else `why`.
can_check() {
  [ "$1" = cksum ] && return 0
  command -v xxhsum >/dev/null 2>&1 && return 0
  why="its checksum in the transfer record ($1) cannot be checked without xxhsum: install xxhsum (package xxhash), or run the program copy instead (./kalidor /BAT $bat /EXIT)"
  return 1
}

# True when the file $1 lies on a file system without permission bits,
# where every file shows as 0777.
without_permissions() {
  case $(stat -f -c %T -- "$1" 2>/dev/null) in
    msdos | vfat | fat | exfat | fuseblk | *'(0x4d44)' | *'(0x2011bab0)') return 0 ;;
  esac
  return 1
}

# A name beside $1 that nothing has, named as the program names its
# temporary files: `tmp_file`.
new_temp() {
  folder_of "$1"
  case $up in /* | .) ;; *) up=./$up ;; esac
  while :; do
    tmp_file=$up/.kalidor-$$-$tmp_count.tmp
    tmp_count=$((tmp_count + 1))
    exists "$tmp_file" || return 0
  done
}

drop_temp() { rm -f -- "$tmp_file"; tmp_file=; }

# Copies the bytes of $1 into a new temporary file beside $2, created
# exclusively (set -C): nothing of its name is written through.
temp_copy() {
  new_temp "$2"
  if ! why=$( (set -C; : > "$tmp_file") 2>&1); then
    tmp_file=
    why=${why:-no temporary file can be made beside it}
    return 1
  fi
  why=$(cat -- "$1" 2>&1 > "$tmp_file") || { drop_temp; return 1; }
}

# Gives the temporary file the permission bits $1, where its file system
# keeps them (a FAT disk refuses, and the copy is good there), and the
# last-write time @$2.
finish_temp() {
  chmod "$1" "$tmp_file" 2>/dev/null
  why=$(touch -d "@$2" "$tmp_file" 2>&1) || { drop_temp; return 1; }
}

# Gives the temporary file the name $1 unless something has that name; it
# never replaces anything. Status 1 with `why`, or with `taken` set when
# the name was taken meanwhile.
place_temp() {
  taken=
  if ln -- "$tmp_file" "$1" 2>/dev/null; then drop_temp; return 0; fi
  if exists "$1"; then taken=1; drop_temp; return 1; fi
  # No hard links here (FAT, exFAT): mv -n does not replace either.
  if ! why=$(mv -n -- "$tmp_file" "$1" 2>&1); then drop_temp; return 1; fi
  if exists "$tmp_file"; then taken=1; drop_temp; return 1; fi
  tmp_file=
}

# Puts the finished temporary copy in place as $1 with the permission bits
# $2 and the time @$3, and counts $4 bytes; when something took the name
# meanwhile, the line fails saying $5. Status 1 when the line failed.
install_copy() {
  finish_temp "$2" "$3" || { fail "$what" "$why"; return 1; }
  if ! place_temp "$1"; then
    [ -z "$taken" ] || why=$5
    fail "$what" "$why"
    return 1
  fi
  copied=$((copied + 1))
  copied_bytes=$((copied_bytes + $4))
}

# The transfer record's entry of the transfer path $1 (the text after the
# fourth TAB of its line, whatever it holds): `e_size`, `e_time` (whole
# seconds), `e_mode`, `e_sum`, `e_kind`. Status 1 when the record lists no
# such path, 2 when its line is out of form.
entry_of() {
  entry=$(KALIDOR_PATH=$1 awk '
    BEGIN { want = ENVIRON["KALIDOR_PATH"] }
    NR > 2 {
      sub(/\r$/, "")
      rest = $0
      n = 0
      while (n < 4 && (tab = index(rest, "\t")) > 0) {
        field[++n] = substr(rest, 1, tab - 1)
        rest = substr(rest, tab + 1)
      }
      if (n < 4 || rest != want) next
      if (field[1] ~ /^[0-9]+$/ && field[2] ~ /^-?[0-9]+(\.[0-9]+)?$/ &&
          field[3] ~ /^[0-7][0-7][0-7][0-7]?$/ &&
          field[4] ~ /^(xxh128:[0-9a-f]+|cksum:[0-9]+)$/)
        print field[1], field[2], field[3], field[4]
      else
        print "bad"
      exit
    }' "./$record_name") || return 2
  [ -n "$entry" ] || return 1
  [ "$entry" != bad ] || return 2
  set -- $entry
  e_size=$1
  e_time=${2%%.*}
  e_mode=$3
  e_sum=$4
  e_kind=${4%%:*}
}

# An entry of the record being written, for the transfer path $2 of $1
# bytes, with the file to copy's time and mode and the checksum `sum`.
add_entry() {
  [ -n "$record_tmp" ] || return 0
  printf '%s\t%s\t%04o\t%s\t%s\n' "$1" "$s_time" $((0$s_mode)) "$sum" "$2" >> "$record_tmp" || record_failed=1
}

# Source-Copy: a Source file $1 into the transfer folder as $2, recorded.
copy_into_transfer() {
  what="copy -- $1 $2"
  copies=1
  if linked "$1" || linked "$2"; then fail "$what" "$link_reason"; return; fi
  source_stamp "$1" || { fail "$what" "$why"; return; }
  if exists "$2"; then
    if same_as "$1" "$2" "$s_size" "$s_time" && checksum_of "$2" cksum; then
      add_entry "$t_size" "$2"
      already
      return
    fi
    fail "$what" "an older file of that name is in the transfer folder ($(described "$t_size" "$t_time"); the Source file: $(described "$s_size" "$s_time"))"
    return
  fi
  temp_copy "$1" "$2" || { fail "$what" "$why"; return; }
  checksum_of "$tmp_file" cksum || { drop_temp; fail "$what" "$why"; return; }
  install_copy "$2" "$(octal "$s_mode")" "$s_time" "$sum_size" \
    "an older file of that name came into the transfer folder while it was copied" &&
    add_entry "$sum_size" "$2"
}

# Dest-Copy with the transfer record: the carried file $1 to $2, only when
# the record lists it and its bytes match.
copy_out_of_transfer() {
  if [ -z "$checking" ]; then copy_file "$1" "$2"; return; fi
  what="copy -- $1 $2"
  copies=1
  if linked "$1" || linked "$2"; then fail "$what" "$link_reason"; return; fi
  entry_of "$1"
  case $? in
    1) fail "$what" "the transfer record does not list it: it is left from an earlier round or was put there by hand, and is not copied"; return ;;
    2) fail "$what" "its line in the transfer record is not in its form"; return ;;
  esac
  source_stamp "$1" || { fail "$what" "$why"; return; }
  if [ "$s_size" != "$e_size" ]; then
    fail "$what" "damaged on the transfer disk: its size differs from the transfer record (recorded $e_size bytes, now $s_size)"
    return
  fi
  can_check "$e_kind" || { fail "$what" "$why"; return; }
  if exists "$2"; then
    if there "$2" && [ -f "$2" ] && [ "$t_size" = "$e_size" ] && near "$t_time" "$e_time" &&
      checksum_of "$2" "$e_kind" && [ "$sum" = "$e_sum" ]; then
      already
      return
    fi
    fail "$what" "another file of that name is in the Destination folder ($(described "$t_size" "$t_time"); the carried file: $(described "$e_size" "$e_time"))"
    return
  fi
  temp_copy "$1" "$2" || { fail "$what" "$why"; return; }
  checksum_of "$tmp_file" "$e_kind" || { drop_temp; fail "$what" "$why"; return; }
  if [ "$sum" != "$e_sum" ]; then drop_temp; fail "$what" "damaged on the transfer disk: checksum differs"; return; fi
  install_copy "$2" "$(octal "$e_mode")" "$e_time" "$e_size" \
    "another file of that name came into the Destination folder while it was copied"
}

# A copy without a transfer record: $1 to $2 with its permission bits and
# time; out of a transfer folder without permission bits, with what a new
# file gets.
copy_file() {
  what="copy -- $1 $2"
  copies=1
  if linked "$1" || linked "$2"; then fail "$what" "$link_reason"; return; fi
  source_stamp "$1" || { fail "$what" "$why"; return; }
  if exists "$2"; then
    if same_as "$1" "$2" "$s_size" "$s_time"; then already; return; fi
    case $2 in
      /*) why="another file of that name is in the Destination folder" ;;
      *) why="an older file of that name is in the transfer folder" ;;
    esac
    fail "$what" "$why ($(described "$t_size" "$t_time"); the file to copy: $(described "$s_size" "$s_time"))"
    return
  fi
  mode=$(octal "$s_mode")
  case $1 in
    /*) ;;
    *) if without_permissions "$1"; then mode=$(printf '%o' $((0666 & ~0$(umask)))); fi ;;
  esac
  temp_copy "$1" "$2" || { fail "$what" "$why"; return; }
  size=$(stat -L -c %s -- "$tmp_file" 2>/dev/null) || size=$s_size
  install_copy "$2" "$mode" "$s_time" "$size" "a file of that name came while it was copied"
}

# Refuses the run when the marked root $1 is not there as a folder.
check_root() {
  if [ ! -d "$root" ] || [ -h "${root%/}" ]; then refuse "$1"; fi
}

# Refuses the run when a script of the set beside this one ($@, the .bat
# scripts and their twins) carries another set line than this one.
check_set() {
  for script in "$@"; do
    exists "./$script" || continue
    case $script in
      *.sh) mark='# Set ' ;;
      *) mark=':: Set ' ;;
    esac
    line=$(grep -F -e "$mark" -- "./$script" 2>/dev/null | head -n 1)
    case $line in
      "$mark$set_id" | "$mark$set_id "* | "$mark$set_id$cr") continue ;;
    esac
    refuse "The script \"$here/$script\" beside \"$here/$own\" belongs to another set of scripts: they come from different /MKBAT runs, and running them together would mix two synchronizations.
Write the scripts again with /MKBAT (Create BAT-files), then run them in order: no line was carried out"
  done
}

# Source-Copy: begins the transfer record under a temporary name.
start_record() {
  if exists "./$record_name" && [ ! -f "./$record_name" ]; then
    refuse "The transfer record \"$here/$record_name\" is no regular file: no line was carried out"
  fi
  new_temp "./$record_name"
  record_tmp=$tmp_file
  tmp_file=
  if ! (set -C; printf '%s\nset %s\n' "$record_header" "$set_id" > "$record_tmp") 2>/dev/null; then
    record_tmp=
    refuse "The transfer record \"$here/$record_name\" cannot be written: no line was carried out"
  fi
}

# Source-Copy: puts the record in place, replacing the one of a run before.
finish_record() {
  [ -n "$record_tmp" ] || return 0
  why=
  if [ -z "$record_failed" ] && why=$(mv -f -- "$record_tmp" "./$record_name" 2>&1); then
    record_tmp=
    return 0
  fi
  rm -f -- "$record_tmp"
  record_tmp=
  record_failed=1
  printf 'The transfer record "%s" cannot be written%s\n' "$here/$record_name" "${why:+: $why}" >&2
}

# Dest-Copy: reads the head of the transfer record; without one the files
# are copied unchecked.
load_record() {
  if ! exists "./$record_name"; then
    printf 'Warning: No transfer record "%s" lies beside the script: the carried files are copied without being checked (Source-Copy was run by the command interpreter, or its record was lost).\n' "$here/$record_name" >&2
    return
  fi
  first=$(head -n 1 -- "./$record_name" 2>/dev/null)
  second=$(head -n 2 -- "./$record_name" 2>/dev/null | tail -n +2)
  first=${first%"$cr"}
  second=${second%"$cr"}
  if [ "$first" != "$record_header" ]; then
    refuse "The transfer record cannot be read: it is no transfer record
File $here/$record_name, line 1"
  fi
  case $second in
    "set $set_id") checking=1 ;;
    "set "*) refuse "The transfer record \"$here/$record_name\" belongs to another set of scripts: run this set's Source-Copy first, or write the scripts again with /MKBAT: no line was carried out" ;;
    *) refuse "The transfer record cannot be read: the set line is missing
File $here/$record_name, line 2" ;;
  esac
}

add_total() { [ -z "$totals" ] || totals="$totals  "; totals=$totals$1; }
lines() { if [ "$1" -eq 1 ]; then echo "1 line"; else echo "$1 lines"; fi; }

# What the lines did, as the program's executor says it; exit status 1
# when a line failed or the record could not be written.
finish() {
  finish_record
  [ -z "$copies" ] || add_total "Copied Folders: $made  Files: $copied  Total size: $copied_bytes"
  [ -z "$removals" ] || add_total "Removed Folders: $removed  Files: $deleted  Total size: $deleted_bytes"
  [ "$done_before" -eq 0 ] || add_total "Already done: $(lines "$done_before")"
  [ "$failed" -eq 0 ] || add_total "Failed: $(lines "$failed")"
  [ -z "$totals" ] || printf '%s\n' "$totals"
  [ "$failed" -eq 0 ] && [ -z "$record_failed" ]
  exit
}
)SH";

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

std::string Assignment(std::string_view name, const std::string& value) {
  return std::string(name) + "=" + ShellQuoted(value) + "\n";
}

}  // namespace

std::string ShellQuoted(std::string_view text) {
  std::string quoted;
  AppendShellQuoted(quoted, text, false);
  return quoted;
}

void AppendShellQuoted(std::string& out, std::string_view text, bool native) {
  out += '\'';
  if (text.find('\'') == std::string_view::npos) {  // the common case: copied whole
    const std::size_t start = out.size();
    out.append(text);
    if (native)
      std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\\', '/');
    out += '\'';
    return;
  }
  std::size_t from = 0;  // the start of the run not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\'' && (c != '\\' || !native)) continue;
    out.append(text.data() + from, i - from);
    out += c == '\'' ? std::string_view("'\\''") : std::string_view("/");
    from = i + 1;
  }
  out.append(text.data() + from, text.size() - from);
  out += '\'';
}

std::string ShellTwinName(const std::string& batFileName) {
  const std::string_view bat = ".bat";
  if (batFileName.size() >= bat.size() &&
      batFileName.compare(batFileName.size() - bat.size(), bat.size(), bat) == 0)
    return batFileName.substr(0, batFileName.size() - bat.size()) + ".sh";
  return batFileName + ".sh";
}

ShellTwinWriter::ShellTwinWriter(const std::string& stagingName, const std::string& twinName,
                                 ScriptKind kind, const ScriptMarks& marks,
                                 const std::string& programFileName, const std::string& batFileName,
                                 TextFileWriter::Mode mode)
    : stagingName_(stagingName), out_(stagingName, mode, twinName), kind_(kind), marks_(marks) {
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
  // The set line comes before any code: the twins of a set find each
  // other's as the first line that holds "# Set ".
  if (!marks_.setId.empty()) {
    out_.Write("# Set " + marks_.setId + (marks_.setDate.empty() ? "" : " " + marks_.setDate) +
               "\n");
  }
  out_.Write("# The shell twin of \"" + batFileName +
             "\": it hands the work to the program copy beside it\n"
             "# when that runs, else it does the same lines itself. Run it as: sh " +
             BareFileName(twinName) + "\n");
  out_.Write(kRaces);
  out_.Write("\n");
  const std::string program = ShellQuoted("./" + programFileName);
  out_.Write("case $0 in */*) cd -- \"${0%/*}\" || exit 1 ;; esac\n");
  out_.Write("if [ -f " + program + " ] && [ -x " + program + " ] && " + program +
             " --version >/dev/null 2>&1; then\n  exec " + program + " /BAT " +
             ShellQuoted(batFileName) + " /EXIT\nfi\n\n");
  out_.Write(kFunctions);
  out_.Write("\n");
  WriteChecks(twinName, batFileName);
}

void ShellTwinWriter::WriteChecks(const std::string& twinName, const std::string& batFileName) {
  const bool withRecord = !marks_.setId.empty() && !marks_.recordName.empty();
  out_.Write(Assignment("set_id", marks_.setId));
  out_.Write(Assignment("root", ToNativePath(marks_.folder)));
  out_.Write(Assignment("record_name", withRecord ? marks_.recordName : std::string()));
  out_.Write(Assignment("record_header", std::string(kTransferRecordHeader)));
  out_.Write(Assignment("own", BareFileName(twinName)));
  out_.Write(Assignment("bat", batFileName));
  if (!marks_.folder.empty()) {
    out_.Write("check_root " +
               ShellQuoted(std::string("The ") + (marks_.sourceFolder ? "Source" : "Destination") +
                           " folder \"" + ToNativePath(marks_.folder) +
                           "\" that this script works in is missing (is its disk mounted?): " +
                           "no line was carried out") +
               "\n");
  }
  if (!marks_.setId.empty()) {
    std::string scripts = ShellQuoted(batFileName);
    for (const std::string& sibling : SiblingScriptNames(batFileName))
      scripts += " " + ShellQuoted(sibling) + " " + ShellQuoted(ShellTwinName(sibling));
    out_.Write("check_set " + scripts + "\n");
  }
  if (withRecord && kind_ == ScriptKind::kSourceCopy) out_.Write("start_record\n");
  if (withRecord && kind_ == ScriptKind::kDestCopy) out_.Write("load_record\n");
  out_.Write("\n");
}

void ShellTwinWriter::Line(ScriptCommand command, std::string_view first, std::string_view second) {
  line_.clear();
  switch (command) {
    case ScriptCommand::kAttrib:
      line_ += "make_writable ";
      break;
    case ScriptCommand::kDel:
      line_ += "delete_file ";
      break;
    case ScriptCommand::kRd:
      line_ += "remove_folder ";
      break;
    case ScriptCommand::kMd:
      line_ += "make_folder ";
      break;
    case ScriptCommand::kCopy: {
      const bool withRecord = !marks_.setId.empty() && !marks_.recordName.empty();
      std::string_view function = "copy_file ";
      if (withRecord && kind_ == ScriptKind::kSourceCopy) function = "copy_into_transfer ";
      if (withRecord && kind_ == ScriptKind::kDestCopy) function = "copy_out_of_transfer ";
      line_ += function;
      break;
    }
  }
  AppendShellQuoted(line_, first, true);
  if (command == ScriptCommand::kCopy) {
    line_ += ' ';
    AppendShellQuoted(line_, second, true);
  }
  line_ += '\n';
  out_.Write(line_);
}

void ShellTwinWriter::Record(std::string_view path, std::int64_t size, TDateTime time) {
  line_.assign("record ").append(std::to_string(size)).append(" ");
  AppendShellQuoted(line_, RecordTimeText(time), false);
  line_ += ' ';
  AppendShellQuoted(line_, path, true);
  line_ += '\n';
  out_.Write(line_);
}

void ShellTwinWriter::Totals(const std::string& text) { totals_.push_back(text); }

void ShellTwinWriter::Finish() {
  out_.Write("\n");
  for (const std::string& text : totals_) out_.Write("# Planned when written: " + text + "\n");
  out_.Write("finish\n");
  out_.Commit();
  MakeExecutable(ToNativePath(stagingName_));
}

}  // namespace kalidor
