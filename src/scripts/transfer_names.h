// Transfer names: the names that the files and folders written into the
// transfer folder get, so that every FAT32, exFAT and NTFS disk can hold
// them. Such a disk takes names that differ only in letter case for one name
// (of note.txt and NOTE.txt the second copy would fail, and the one file
// would then reach both names in the Destination), and some characters and
// names cannot be created on it at all. The Destination always gets the
// Source's real name; only the transfer folder uses these names.
//
// The rule, for the entries of one transfer folder in the order given:
//
// 1. Clean (CleanTransferName).
//    a. Each forbidden character (" * : < > ? | \, a byte below 32, the byte
//       127) and each byte that is not part of a well-formed UTF-8 character
//       becomes "_". (Such bytes have no UTF-16 form, and these disks keep
//       names in UTF-16.)
//    b. Trailing dots and blanks (spaces) are dropped; a name left empty
//       becomes "_".
//    c. A device name gets "_" after its device part. The device names are
//       CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, and COM and LPT with
//       the superscript digits ¹ ² ³, which Windows takes for digits there;
//       in any letter case, as the whole name or before the first dot, also
//       with blanks before that dot: "con.txt" gives "con_.txt", "Nul" gives
//       "Nul_", "CON .txt" gives "CON_ .txt".
//    d. A name now longer than 255 bytes loses whole characters at its end
//       until it has at most 255, and b to d apply again. (A Linux name has
//       at most 255 bytes: c lengthening a 255-byte name is the real case.)
// 2. Unique ignoring case (AssignTransferNames). Two names collide when
//    their CaseFoldKey is the same; a key is free when it is none of the
//    reserved names' keys and no entry has taken it yet.
//    a. Every entry whose name is clean (step 1 leaves it as it is) takes it
//       when its key is free, in order;
//    b. then every entry whose name step 1 changed takes its cleaned name
//       when that key is free, in order;
//    c. then every entry left takes its cleaned name with the suffix ~2, ~3,
//       ... the smallest whose key is free, in order (WithTransferSuffix).
// 3. Length (WithTransferSuffix). A file's suffix goes before its extension,
//    which runs from the last dot when that dot is not the first character
//    ("note~2.txt", "archive.tar~2.gz", ".profile~2"); a folder's goes at the
//    end ("Sub~2"). When the name would pass 255 bytes, the part before the
//    extension (a folder: the name) loses whole characters at its end to
//    make room. A file whose extension and suffix alone pass 255 bytes takes
//    the suffix at its end, as a folder does.
//
// So a clean name stays byte for byte as it is unless a reserved name or an
// earlier clean name has its key: the names of an ordinary tree do not
// change at all. Every name given out is clean (CleanTransferName gives
// it back unchanged), has at most 255 bytes and so at most 255 UTF-16 units
// (a UTF-8 character never has fewer bytes than UTF-16 units), and its key
// differs from the key of every other name given out for the folder and of
// every reserved name. The same entries in the same order always get the
// same names.
//
// The key is Unicode simple case folding, one code point for one: "Ärger"
// and "ärger" collide, and so do "Σ", "σ" and "ς" (all fold to σ), "ẞ" and
// "ß", "K" and the Kelvin sign; "ß" and "ss" do not. Two characters with the
// same simple uppercase mapping get the same key, but for the dotless ı
// (U+0131, uppercase I), which folding keeps apart from i and I; the upcase
// tables of NTFS keep ı as it is, too. The key merges more than any of the
// disks does (FAT, exFAT and NTFS uppercase only the Basic Multilingual
// Plane, and not every pair), which costs a suffix, never a file.
//
// The functions keep no state; any thread may call them at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalidor {

// The most bytes a transfer name has.
inline constexpr std::size_t kTransferNameMaxBytes = 255;

// One file or folder of a transfer folder. The name is borrowed: it must
// live while AssignTransferNames runs.
struct TransferEntry {
  std::string_view name;
  bool isFolder = false;
};

// The transfer names of the entries of one transfer folder (step 2), one for
// each entry in the order given: the same entries in the same order always
// give the same names. `reserved` are the names taken in that folder already
// (the script set's own files, which lie in the transfer folder's top
// level); no name given out collides with one of them. Time and memory grow
// with the total length of the names; besides the names given back, a call
// allocates a few buffers, not some for each entry (but for the rare entries
// that need a suffix).
std::vector<std::string> AssignTransferNames(const std::vector<TransferEntry>& entries,
                                             const std::vector<std::string>& reserved = {});

// The name with what FAT, exFAT and NTFS cannot hold mended (step 1), without
// the uniqueness step. Files and folders are cleaned alike.
std::string CleanTransferName(std::string_view name);

// Whether CleanTransferName(name) == name, without building it.
bool IsCleanTransferName(std::string_view name);

// The clean name `cleanName` with the suffix "~" and `number` put in (step
// 3): for a file before its extension, for a folder at the end, shortened to
// fit 255 bytes. The result is clean when `cleanName` is.
std::string WithTransferSuffix(std::string_view cleanName, bool isFolder, std::uint64_t number);

// The key two names collide on: each code point replaced by its simple case
// folding (ICU u_foldCase with U_FOLD_CASE_DEFAULT; ASCII without asking
// ICU), in UTF-8; a byte of ill-formed UTF-8 stays as it is.
std::string CaseFoldKey(std::string_view name);
// The same, appended to `key`.
void AppendCaseFoldKey(std::string_view name, std::string& key);

// The length of a UTF-8 name in UTF-16 units (a byte of ill-formed UTF-8
// counts as one), the measure of the disks' limit of 255.
std::size_t Utf16Units(std::string_view name);

}  // namespace kalidor
