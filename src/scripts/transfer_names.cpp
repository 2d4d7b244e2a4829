#include "scripts/transfer_names.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace kalidor {
namespace {

constexpr std::size_t kMaxBytes = kTransferNameMaxBytes;

// "~" and the digits of the largest number: a clean name that leaves this
// much room below the limit is never shortened by a suffix.
constexpr std::size_t kLongestSuffix = 1 + std::numeric_limits<std::uint64_t>::digits10 + 1;

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// ---- UTF-8 ------------------------------------------------------------

// The length (1 to 4) of the well-formed UTF-8 character that begins at
// `text[at]`, with its code point in `codePoint`; 0 when the byte there
// begins none (Unicode's table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint) {
  unsigned char lead = Byte(text[at]);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = Byte(text[at + k]);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  return length;
}

void AppendUtf8(char32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// The length of the longest start of the well-formed `text` that has at
// most `maxBytes` bytes and ends between two characters.
std::size_t CharacterPrefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t end = maxBytes;
  while (end > 0 && (Byte(text[end]) & 0xC0) == 0x80) --end;  // inside a character
  return end;
}

// ---- Cleaning ---------------------------------------------------------

bool ForbiddenAscii(unsigned char c) {
  switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|':
    case '\\':
    case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

bool TrailingDropped(char c) { return c == '.' || c == ' '; }

bool SameLetters(std::string_view text, const char* upper) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// The length of the device part that `name` begins with when it is a device
// name (the whole name or the part before the first dot, without blanks at
// its end), else 0.
std::size_t DevicePartLength(std::string_view name) {
  std::string_view part = name.substr(0, name.find('.'));
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  switch (part.size()) {
    case 3:
      for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
        if (SameLetters(part, device)) return 3;
      }
      return 0;
    case 4:  // COM1 to COM9, LPT1 to LPT9
      if (!SameLetters(part.substr(0, 3), "COM") && !SameLetters(part.substr(0, 3), "LPT"))
        return 0;
      return part[3] >= '1' && part[3] <= '9' ? 4 : 0;
    case 5: {  // COM and LPT with the superscript ¹ (C2 B9), ² (C2 B2) or ³ (C2 B3)
      if (!SameLetters(part.substr(0, 3), "COM") && !SameLetters(part.substr(0, 3), "LPT"))
        return 0;
      bool superscript = Byte(part[3]) == 0xC2 &&
                         (Byte(part[4]) == 0xB9 || Byte(part[4]) == 0xB2 || Byte(part[4]) == 0xB3);
      return superscript ? 5 : 0;
    }
    default:
      return 0;
  }
}

// Step 1a: `name` into `out` with every forbidden character and every byte
// of ill-formed UTF-8 replaced by "_".
void ReplaceUnholdable(std::string_view name, std::string& out) {
  for (std::size_t at = 0; at < name.size();) {
    char32_t codePoint = 0;
    std::size_t length = DecodeUtf8(name, at, codePoint);
    if (length == 0 || (length == 1 && ForbiddenAscii(Byte(name[at])))) {
      out.push_back('_');
      ++at;
    } else {
      out.append(name.substr(at, length));
      at += length;
    }
  }
}

// ---- Keys -------------------------------------------------------------

// The keys taken in one transfer folder: an open-addressing hash set whose
// keys lie one after the other in a single buffer, so that adding one costs
// no allocation of its own.
class TakenKeys {
 public:
  // Room for `count` keys of about `bytes` bytes in all.
  TakenKeys(std::size_t count, std::size_t bytes) {
    if (count >= std::numeric_limits<std::uint32_t>::max() / 2)
      throw std::length_error("too many names in one transfer folder");
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    slots_.resize(capacity);
    keys_.reserve(count);
    buffer_.reserve(bytes);
  }

  // Takes the key of `name` when it is free; false when it was taken.
  bool TryTake(std::string_view name) {
    std::size_t start = buffer_.size();
    AppendCaseFoldKey(name, buffer_);
    std::string_view key(buffer_.data() + start, buffer_.size() - start);
    std::size_t hash = std::hash<std::string_view>{}(key);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.key == 0) {
        keys_.push_back(Span{start, key.size()});
        slot.key = static_cast<std::uint32_t>(keys_.size());
        slot.hash = static_cast<std::uint32_t>(hash);
        return true;
      }
      if (slot.hash == static_cast<std::uint32_t>(hash) && KeyOf(slot) == key) {
        buffer_.resize(start);
        return false;
      }
    }
  }

 private:
  struct Span {
    std::size_t start;
    std::size_t size;
  };
  struct Slot {
    std::uint32_t key = 0;  // 1 + the index in keys_; 0: empty
    std::uint32_t hash = 0;
  };

  std::string_view KeyOf(const Slot& slot) const {
    const Span& span = keys_[slot.key - 1];
    return std::string_view(buffer_.data() + span.start, span.size);
  }

  std::vector<Slot> slots_;  // at most half of them used
  std::vector<Span> keys_;
  std::string buffer_;
};

// ---- Suffixes ---------------------------------------------------------

void AppendWithSuffix(std::string_view cleanName, bool isFolder, std::uint64_t number,
                      std::string& out) {
  char suffix[kLongestSuffix];
  suffix[0] = '~';
  auto digits = std::to_chars(suffix + 1, suffix + sizeof suffix, number);
  std::string_view tilde(suffix, static_cast<std::size_t>(digits.ptr - suffix));
  std::string_view base = cleanName, extension;
  std::size_t dot = isFolder ? std::string_view::npos : cleanName.rfind('.');
  if (dot != std::string_view::npos && dot != 0 &&
      cleanName.size() - dot + tilde.size() <= kMaxBytes) {
    base = cleanName.substr(0, dot);
    extension = cleanName.substr(dot);
  }
  base = base.substr(0, CharacterPrefix(base, kMaxBytes - tilde.size() - extension.size()));
  out.append(base).append(tilde).append(extension);
}

// Step 2c for the entries `left`, in order: each takes its clean name (in
// `names`) with the smallest suffix whose key is free.
//
// Names of one key and kind that are never shortened get suffixes of one
// key for each number, so the search for the next of them starts after the
// number the last one took: every number below is taken. Without that,
// thousands of names that clean to one ("a?", "a*", "a:" ...) would try
// every number from 2 each.
void TakeSuffixedNames(const std::vector<TransferEntry>& entries,
                       const std::vector<std::size_t>& left, std::vector<std::string>& names,
                       TakenKeys& taken) {
  std::unordered_map<std::string, std::uint64_t> nextNumber;  // by kind and key
  std::string candidate, group;
  for (std::size_t index : left) {
    const std::string& clean = names[index];
    bool isFolder = entries[index].isFolder;
    std::uint64_t* next = nullptr;
    if (clean.size() + kLongestSuffix <= kMaxBytes) {
      group.assign(1, isFolder ? 'd' : 'f');
      AppendCaseFoldKey(clean, group);
      next = &nextNumber.try_emplace(group, 2).first->second;
    }
    std::uint64_t number = next != nullptr ? *next : 2;
    for (;; ++number) {
      candidate.clear();
      AppendWithSuffix(clean, isFolder, number, candidate);
      if (taken.TryTake(candidate)) break;
    }
    if (next != nullptr) *next = number + 1;
    names[index] = candidate;
  }
}

}  // namespace

std::string CleanTransferName(std::string_view name) {
  std::string clean;
  clean.reserve(name.size() + 1);
  ReplaceUnholdable(name, clean);
  for (;;) {
    while (!clean.empty() && TrailingDropped(clean.back())) clean.pop_back();
    if (clean.empty()) clean = "_";
    if (std::size_t device = DevicePartLength(clean)) clean.insert(device, 1, '_');
    if (clean.size() <= kMaxBytes) return clean;
    clean.resize(CharacterPrefix(clean, kMaxBytes));
  }
}

bool IsCleanTransferName(std::string_view name) {
  if (name.empty() || name.size() > kMaxBytes || TrailingDropped(name.back())) return false;
  for (std::size_t at = 0; at < name.size();) {
    char32_t codePoint = 0;
    std::size_t length = DecodeUtf8(name, at, codePoint);
    if (length == 0 || (length == 1 && ForbiddenAscii(Byte(name[at])))) return false;
    at += length;
  }
  return DevicePartLength(name) == 0;
}

std::string WithTransferSuffix(std::string_view cleanName, bool isFolder, std::uint64_t number) {
  std::string name;
  AppendWithSuffix(cleanName, isFolder, number, name);
  return name;
}

std::vector<std::string> AssignTransferNames(const std::vector<TransferEntry>& entries,
                                             const std::vector<std::string>& reserved) {
  std::size_t bytes = 0;
  for (const TransferEntry& entry : entries) bytes += entry.name.size();
  for (const std::string& name : reserved) bytes += name.size();
  TakenKeys taken(entries.size() + reserved.size(), bytes);
  for (const std::string& name : reserved) taken.TryTake(name);

  std::vector<std::string> names(entries.size());
  std::vector<std::size_t> cleaned, left;
  for (std::size_t i = 0; i < entries.size(); ++i) {  // step 2a
    std::string_view name = entries[i].name;
    if (!IsCleanTransferName(name)) {
      names[i] = CleanTransferName(name);
      cleaned.push_back(i);
      continue;
    }
    names[i] = name;
    if (!taken.TryTake(name)) left.push_back(i);
  }
  for (std::size_t i : cleaned) {  // step 2b
    if (!taken.TryTake(names[i])) left.push_back(i);
  }
  if (left.empty()) return names;
  std::sort(left.begin(), left.end());  // step 2c goes in the entries' order
  TakeSuffixedNames(entries, left, names, taken);
  return names;
}

void AppendCaseFoldKey(std::string_view name, std::string& key) {
  for (std::size_t at = 0; at < name.size();) {
    std::size_t ascii = at;
    while (ascii < name.size() && Byte(name[ascii]) < 0x80) ++ascii;
    if (ascii > at) {  // a run of ASCII, folded here
      std::size_t from = key.size();
      key.append(name.substr(at, ascii - at));
      for (std::size_t i = from; i < key.size(); ++i) {
        if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
      }
      at = ascii;
      continue;
    }
    char32_t codePoint = 0;
    std::size_t length = DecodeUtf8(name, at, codePoint);
    if (length == 0) {  // a byte of ill-formed UTF-8
      key.push_back(name[at]);
      ++at;
      continue;
    }
    auto folded =
        static_cast<char32_t>(u_foldCase(static_cast<UChar32>(codePoint), U_FOLD_CASE_DEFAULT));
    if (folded == codePoint) {
      key.append(name.substr(at, length));
    } else {
      AppendUtf8(folded, key);
    }
    at += length;
  }
}

std::string CaseFoldKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  AppendCaseFoldKey(name, key);
  return key;
}

std::size_t Utf16Units(std::string_view name) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < name.size();) {
    char32_t codePoint = 0;
    std::size_t length = DecodeUtf8(name, at, codePoint);
    if (length == 0) length = 1;  // a byte of ill-formed UTF-8: one unit
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

}  // namespace kalidor
