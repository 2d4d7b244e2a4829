// kalidor_bench_gen: deterministic data for the benchmarks.
//
// Every mode is deterministic by its --seed: the same arguments give the same
// bytes on every run (times depend on the time zone, as the scanner's do; the
// benchmark script runs everything with TZ=UTC).
//
//   tree    a real folder tree on disk (balanced, skewed-dirs, skewed-files,
//           deep-mixed),
//           optionally with real file content, the snapshot the scanner must
//           write for it, and a shell script that copies it with one cp per
//           folder
//   pair    two snapshots written directly in the program's order: a base and
//           a mutated copy with a chosen number of differences of every kind
//   shuffle the file lines of a snapshot shuffled within their folders
//   list    a snapshot as one "type TAB path TAB size TAB epoch" line per entry,
//           paths relative to the first folder, for comparing with find
//
// The order of entries comes from the project's own comparisons
// (FileNameCompare for the files of a folder, CompareNoCase for its
// subfolders), so a generated snapshot is in exactly the order the scanner and
// the tree writer produce.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/date_time.h"
#include "platform/errors.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "scripts/shell_twin.h"
#include "snapshot/folder_scanner.h"
#include "snapshot/item_info.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"

namespace kalidor::bench {
namespace {

// ---------------------------------------------------------------------------
// Randomness: splitmix64, fully specified, so the data never depends on the
// standard library's distributions.

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number in [0, n); n > 0.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  // A number in [low, high].
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(high - low) + 1));
  }
  bool OneIn(std::uint64_t n) { return Below(n) == 0; }

 private:
  std::uint64_t state_;
};

std::uint64_t Mix(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0) {
  return Random(seed ^ (a * 0x100000001B3ULL) ^ (b << 32) ^ b).Next();
}

// ---------------------------------------------------------------------------
// The model: folders by index, folder 0 is the top folder (the scanned one).

struct GenFile {
  std::string Name;
  std::int64_t Size = 0;
  std::time_t FileTime = 0;
  bool Removed = false;
};

struct GenFolder {
  std::string Name;  // one path segment
  std::time_t FileTime = 0;
  int Parent = -1;
  std::vector<GenFile> Files;
  std::vector<int> Subfolders;
  bool Removed = false;
};

struct Tree {
  std::vector<GenFolder> Folders;
};

enum class ShapeKind { kBalanced, kSkewedDirs, kSkewedFiles, kDeepMixed };

struct Shape {
  ShapeKind kind = ShapeKind::kBalanced;
  std::int64_t files = 0;
  std::int64_t folders = 1;  // all folders, the top folder included
  std::int64_t minSize = 0;
  std::int64_t maxSize = 4096;
};

constexpr std::time_t kEarliest = 631152000;  // 1990-01-01
constexpr std::time_t kLatest = 1893456000;   // 2030-01-01

std::time_t RandomFileTime(Random& random) {
  std::time_t t = static_cast<std::time_t>(random.Between(kEarliest, kLatest));
  return t - t % 2;  // even seconds: what the scanner records is the same time
}

// ---------------------------------------------------------------------------
// Names: some variety (non-ASCII, blanks, several dots, no extension) and case
// variants of a sibling's name; unique within one folder (files and folders
// share one name space on disk).

const char* const kFileStems[] = {"photo",  "IMG",    "Report", "notes", "résumé",     "Ärger",
                                  "straße", "日本語", "файл",   "Ωmega", "naïve café", "data set",
                                  "a",      "Z",      "x-ray",  "über",  "ÉCOLE",      "ñandú",
                                  "readme", "v1.2",   "Zoë",    "mp",    "ça va",      "İstanbul"};
const char* const kExtensions[] = {".jpg",  ".JPG", ".txt", ".pdf", ".tar.gz", "",
                                   ".docx", ".mp3", ".Txt", ".ö",   ".log",    ".c"};
const char* const kFolderStems[] = {"Photos", "photos", "Música", "Документы", "dir",
                                    "Backup", "2010",   "ÜBER",   "a b",       "Zeta",
                                    "ärzte",  "src",    "Ἀθῆναι", "項目"};
// The deep mixed shape's names come from more scripts.
const char* const kMixedStems[] = {
    "Photos",   "Música",   "Документы", "項目",  "Ἀθῆναι", "مشروع",      "פרויקט",   "โครงการ",
    "프로젝트", "परियोजना", "ファイル",  "Ärger", "src",    "naïve café", "İstanbul", "Zoë"};

template <std::size_t N>
const char* Pick(Random& random, const char* const (&table)[N]) {
  return table[random.Below(N)];
}

// The name with ASCII letter case flipped, or empty when it has no ASCII letter.
std::string CaseVariant(const std::string& name) {
  std::string variant = name;
  bool changed = false;
  for (char& c : variant) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      changed = true;
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      changed = true;
    }
  }
  return changed ? variant : std::string();
}

class NameMaker {
 public:
  // `mixedScripts`: stems from kMixedStems for files and folders alike.
  explicit NameMaker(bool mixedScripts = false) : mixed_(mixedScripts) {}
  std::string FileName(Random& random, std::unordered_set<std::string>& taken) {
    return Unique(random, taken, [&] {
      return std::string(mixed_ ? Pick(random, kMixedStems) : Pick(random, kFileStems)) + "_" +
             std::to_string(random.Below(100000)) + Pick(random, kExtensions);
    });
  }
  std::string FolderName(Random& random, std::unordered_set<std::string>& taken) {
    return Unique(random, taken, [&] {
      return std::string(mixed_ ? Pick(random, kMixedStems) : Pick(random, kFolderStems)) + " " +
             std::to_string(random.Below(100000));
    });
  }

 private:
  // One in sixteen names is the case variant of the name made before it.
  std::string Unique(Random& random, std::unordered_set<std::string>& taken,
                     const std::function<std::string()>& make) {
    if (!last_.empty() && random.OneIn(16)) {
      std::string variant = CaseVariant(last_);
      if (!variant.empty() && taken.insert(variant).second) return Remember(variant);
    }
    for (;;) {
      std::string name = make();
      if (taken.insert(name).second) return Remember(name);
    }
  }
  std::string Remember(const std::string& name) {
    last_ = name;
    return name;
  }

  bool mixed_;
  std::string last_;
};

// The names used in each folder, built on first use (new entries of a
// mutation must not collide with existing ones).
class TakenNames {
 public:
  explicit TakenNames(const Tree& tree) : tree_(tree) {}
  std::unordered_set<std::string>& Of(int folder) {
    auto [it, inserted] = sets_.try_emplace(folder);
    if (inserted) {
      const GenFolder& f = tree_.Folders[static_cast<std::size_t>(folder)];
      for (const GenFile& file : f.Files) it->second.insert(file.Name);
      for (int sub : f.Subfolders)
        it->second.insert(tree_.Folders[static_cast<std::size_t>(sub)].Name);
    }
    return it->second;
  }

 private:
  const Tree& tree_;
  std::map<int, std::unordered_set<std::string>> sets_;
};

// ---------------------------------------------------------------------------
// Building a tree.

int AddFolder(Tree& tree, int parent, std::string name, std::time_t time) {
  GenFolder folder;
  folder.Name = std::move(name);
  folder.FileTime = time;
  folder.Parent = parent;
  tree.Folders.push_back(std::move(folder));
  int index = static_cast<int>(tree.Folders.size()) - 1;
  if (parent >= 0) tree.Folders[static_cast<std::size_t>(parent)].Subfolders.push_back(index);
  return index;
}

// A folder structure a few levels deep: folders are given subfolders breadth
// first, each about count^(1/4) of them, until `count` folders exist.
void PlaceBalancedFolders(Tree& tree, std::int64_t count, Random& random, NameMaker& names,
                          TakenNames& taken) {
  double root = 1;
  while (root * root * root * root < static_cast<double>(count)) root += 1;
  const auto fanout = static_cast<std::int64_t>(std::max(2.0, root));
  for (std::size_t next = 0; static_cast<std::int64_t>(tree.Folders.size()) < count; ++next) {
    std::int64_t wanted = random.Between(std::max<std::int64_t>(1, fanout / 2), fanout * 3 / 2);
    for (std::int64_t i = 0; i < wanted && static_cast<std::int64_t>(tree.Folders.size()) < count;
         ++i) {
      int parent = static_cast<int>(next);
      AddFolder(tree, parent, names.FolderName(random, taken.Of(parent)), RandomFileTime(random));
    }
  }
}

// A deep tree with uneven fan-out: folders mostly grow chains below the
// folder made last, down to a depth chosen for each chain (5 to 10); else a
// new chain starts below a folder 1 to 6 levels deep, the shallower ones and
// a few favourites more often, so that some folders get many subfolders.
void PlaceDeepFolders(Tree& tree, std::int64_t count, Random& random, NameMaker& names,
                      TakenNames& taken) {
  std::vector<int> depth{0};
  std::vector<int> starts;  // folders 1 to 6 levels deep, one entry per chance
  std::int64_t chainDepth = random.Between(5, 10);
  while (static_cast<std::int64_t>(tree.Folders.size()) < count) {
    int parent = static_cast<int>(tree.Folders.size()) - 1;
    if (depth[static_cast<std::size_t>(parent)] >= chainDepth || random.OneIn(5)) {
      parent = starts.empty() || random.OneIn(8) ? 0 : starts[random.Below(starts.size())];
      chainDepth = random.Between(5, 10);
    }
    int folder =
        AddFolder(tree, parent, names.FolderName(random, taken.Of(parent)), RandomFileTime(random));
    int level = depth[static_cast<std::size_t>(parent)] + 1;
    depth.push_back(level);
    if (level <= 6) starts.insert(starts.end(), random.OneIn(50) ? 40 : 7 - level, folder);
  }
}

void SortFolder(Tree& tree, GenFolder& folder) {
  std::sort(folder.Files.begin(), folder.Files.end(),
            [](const GenFile& a, const GenFile& b) { return FileNameCompare(a.Name, b.Name) < 0; });
  std::sort(folder.Subfolders.begin(), folder.Subfolders.end(), [&tree](int a, int b) {
    return CompareNoCase(tree.Folders[static_cast<std::size_t>(a)].Name,
                         tree.Folders[static_cast<std::size_t>(b)].Name) < 0;
  });
}

GenFile MakeFile(Random& random, NameMaker& names, std::unordered_set<std::string>& taken,
                 const Shape& shape) {
  GenFile file;
  file.Name = names.FileName(random, taken);
  file.Size = random.Between(shape.minSize, shape.maxSize);
  file.FileTime = RandomFileTime(random);
  return file;
}

Tree BuildTree(const Shape& shape, const std::string& topName, std::uint64_t seed) {
  Random random(seed);
  NameMaker names(shape.kind == ShapeKind::kDeepMixed);
  Tree tree;
  tree.Folders.reserve(static_cast<std::size_t>(shape.folders));
  AddFolder(tree, -1, topName, RandomFileTime(random));
  TakenNames taken(tree);
  if (shape.kind == ShapeKind::kBalanced) {
    PlaceBalancedFolders(tree, shape.folders, random, names, taken);
  } else if (shape.kind == ShapeKind::kDeepMixed) {
    PlaceDeepFolders(tree, shape.folders, random, names, taken);
  } else {
    while (static_cast<std::int64_t>(tree.Folders.size()) < shape.folders) {
      AddFolder(tree, 0, names.FolderName(random, taken.Of(0)), RandomFileTime(random));
    }
  }
  const auto folderCount = static_cast<std::uint64_t>(tree.Folders.size());
  for (std::int64_t i = 0; i < shape.files; ++i) {
    int folder = 0;
    if (shape.kind == ShapeKind::kBalanced) {
      folder = static_cast<int>(random.Below(folderCount));
    } else if (shape.kind == ShapeKind::kDeepMixed) {
      // Uneven: one folder in four draws its files from a narrower range.
      auto pick = random.Below(folderCount);
      folder = static_cast<int>(random.OneIn(4) ? pick / 16 : pick);
    } else if (shape.kind == ShapeKind::kSkewedDirs && folderCount > 1) {
      folder = 1 + static_cast<int>(random.Below(folderCount - 1));
    }
    tree.Folders[static_cast<std::size_t>(folder)].Files.push_back(
        MakeFile(random, names, taken.Of(folder), shape));
  }
  for (GenFolder& folder : tree.Folders) SortFolder(tree, folder);
  return tree;
}

// ---------------------------------------------------------------------------
// Writing a snapshot of the tree, depth first in the program's order.

void WriteFolder(const Tree& tree, int index, const std::string& path, TextFileWriter& out,
                 TItemInfo& item) {
  const GenFolder& folder = tree.Folders[static_cast<std::size_t>(index)];
  item.Name = path;
  item.Size = 0;
  item.Time = FileTimeToDosDateTime(folder.FileTime);
  WriteEntry(out, item);
  for (const GenFile& file : folder.Files) {
    if (file.Removed) continue;
    item.Name = file.Name;
    item.Size = file.Size;
    item.Time = FileTimeToDosDateTime(file.FileTime);
    WriteEntry(out, item);
  }
  for (int sub : folder.Subfolders) {
    const GenFolder& child = tree.Folders[static_cast<std::size_t>(sub)];
    if (!child.Removed) WriteFolder(tree, sub, path + child.Name + "\\", out, item);
  }
}

void WriteSnapshot(const Tree& tree, const std::string& header, const std::string& fileName) {
  TextFileWriter out(ToInternalPath(fileName));
  out.WriteLine(header);
  TItemInfo item;
  WriteFolder(tree, 0, tree.Folders[0].Name + "\\", out, item);
  out.Commit();
}

// ---------------------------------------------------------------------------
// Mutation: differences of every kind. The base snapshot is the Destination,
// the mutated one the Source, so new entries are ToRight and removed ones
// ToLeft.

struct MutationCounts {
  std::int64_t baseFiles = 0;
  std::int64_t baseFolders = 0;
  std::int64_t newFiles = 0;
  std::int64_t removedFiles = 0;
  std::int64_t changedSize = 0;
  std::int64_t changedTime = 0;
  std::int64_t newFolders = 0;
  std::int64_t newFolderFiles = 0;
  std::int64_t removedFolders = 0;
  std::int64_t removedFolderFiles = 0;
};

// The differences divided evenly over the kinds that the tree allows.
void SplitDifferences(std::int64_t total, bool hasFiles, bool hasLeafFolders, MutationCounts& c) {
  std::vector<std::int64_t*> kinds = {&c.newFiles, &c.newFolders};
  if (hasFiles) {
    kinds.push_back(&c.removedFiles);
    kinds.push_back(&c.changedSize);
    kinds.push_back(&c.changedTime);
  }
  if (hasLeafFolders) kinds.push_back(&c.removedFolders);
  const auto n = static_cast<std::int64_t>(kinds.size());
  for (std::int64_t i = 0; i < n; ++i)
    *kinds[static_cast<std::size_t>(i)] = total / n + (i < total % n ? 1 : 0);
}

// Picks `count` distinct elements of `pool` (partial Fisher-Yates); fewer when
// the pool is smaller.
template <typename T>
std::vector<T> PickDistinct(std::vector<T>& pool, std::int64_t count, Random& random) {
  std::vector<T> picked;
  const std::size_t n =
      std::min(pool.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, count)));
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i + static_cast<std::size_t>(random.Below(pool.size() - i));
    std::swap(pool[i], pool[j]);
    picked.push_back(pool[i]);
  }
  return picked;
}

void RemoveFolders(Tree& tree, MutationCounts& c, Random& random) {
  std::vector<int> leaves;
  for (std::size_t i = 1; i < tree.Folders.size(); ++i) {
    if (tree.Folders[i].Subfolders.empty()) leaves.push_back(static_cast<int>(i));
  }
  std::vector<int> picked = PickDistinct(leaves, c.removedFolders, random);
  c.removedFolders = static_cast<std::int64_t>(picked.size());
  for (int index : picked) {
    GenFolder& folder = tree.Folders[static_cast<std::size_t>(index)];
    folder.Removed = true;
    c.removedFolderFiles += static_cast<std::int64_t>(folder.Files.size());
  }
}

void ChangeFiles(Tree& tree, MutationCounts& c, Random& random) {
  std::vector<std::pair<int, int>> files;
  for (std::size_t i = 0; i < tree.Folders.size(); ++i) {
    if (tree.Folders[i].Removed) continue;
    for (std::size_t j = 0; j < tree.Folders[i].Files.size(); ++j) {
      files.emplace_back(static_cast<int>(i), static_cast<int>(j));
    }
  }
  auto picked = PickDistinct(files, c.removedFiles + c.changedSize + c.changedTime, random);
  auto fileAt = [&tree](std::pair<int, int> at) -> GenFile& {
    return tree.Folders[static_cast<std::size_t>(at.first)]
        .Files[static_cast<std::size_t>(at.second)];
  };
  std::int64_t k = 0;
  const auto available = static_cast<std::int64_t>(picked.size());
  c.removedFiles = std::min(c.removedFiles, available);
  c.changedSize = std::min(c.changedSize, available - c.removedFiles);
  c.changedTime = std::min(c.changedTime, available - c.removedFiles - c.changedSize);
  for (std::int64_t i = 0; i < c.removedFiles; ++i)
    fileAt(picked[static_cast<std::size_t>(k++)]).Removed = true;
  for (std::int64_t i = 0; i < c.changedSize; ++i)
    fileAt(picked[static_cast<std::size_t>(k++)]).Size += random.Between(1, 1000);
  for (std::int64_t i = 0; i < c.changedTime; ++i) {
    GenFile& file = fileAt(picked[static_cast<std::size_t>(k++)]);
    std::time_t moved = file.FileTime + 2 * random.Between(1, 1000000);
    file.FileTime = moved > kLatest ? file.FileTime - 2 * random.Between(1, 1000000) : moved;
  }
}

int RandomLiveFolder(const Tree& tree, Random& random) {
  for (;;) {
    int index = static_cast<int>(random.Below(tree.Folders.size()));
    if (!tree.Folders[static_cast<std::size_t>(index)].Removed) return index;
  }
}

void AddEntries(Tree& tree, const Shape& shape, MutationCounts& c, Random& random) {
  NameMaker names;
  TakenNames taken(tree);
  std::vector<int> touched;
  for (std::int64_t i = 0; i < c.newFiles; ++i) {
    int folder = shape.kind == ShapeKind::kSkewedFiles ? 0 : RandomLiveFolder(tree, random);
    GenFile file = MakeFile(random, names, taken.Of(folder), shape);
    tree.Folders[static_cast<std::size_t>(folder)].Files.push_back(std::move(file));
    touched.push_back(folder);
  }
  for (std::int64_t i = 0; i < c.newFolders; ++i) {
    int parent = shape.kind == ShapeKind::kBalanced ? RandomLiveFolder(tree, random) : 0;
    int folder =
        AddFolder(tree, parent, names.FolderName(random, taken.Of(parent)), RandomFileTime(random));
    touched.push_back(parent);
    touched.push_back(folder);
    std::int64_t files = random.Between(0, 3);
    for (std::int64_t f = 0; f < files; ++f) {
      GenFile file = MakeFile(random, names, taken.Of(folder), shape);
      tree.Folders[static_cast<std::size_t>(folder)].Files.push_back(std::move(file));
    }
    c.newFolderFiles += files;
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (int folder : touched) SortFolder(tree, tree.Folders[static_cast<std::size_t>(folder)]);
}

MutationCounts Mutate(Tree& tree, const Shape& shape, std::int64_t differences,
                      std::uint64_t seed) {
  MutationCounts c;
  c.baseFolders = static_cast<std::int64_t>(tree.Folders.size());
  bool hasLeaf = false;
  for (std::size_t i = 1; i < tree.Folders.size() && !hasLeaf; ++i) {
    hasLeaf = tree.Folders[i].Subfolders.empty();
  }
  for (const GenFolder& folder : tree.Folders)
    c.baseFiles += static_cast<std::int64_t>(folder.Files.size());
  SplitDifferences(differences, c.baseFiles > 0, hasLeaf, c);
  Random random(Mix(seed, 0x5EED));
  RemoveFolders(tree, c, random);
  ChangeFiles(tree, c, random);
  AddEntries(tree, shape, c, random);
  return c;
}

// ---------------------------------------------------------------------------
// Text files written with stdio: a failure to write or to close one fails the
// run with the file's name.

class OutputFile {
 public:
  explicit OutputFile(const std::string& fileName)
      : fileName_(fileName), file_(std::fopen(fileName.c_str(), "w")) {
    if (file_ == nullptr)
      throw std::runtime_error("cannot write " + fileName_ + ": " + std::strerror(errno));
  }
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* get() const { return file_; }

  // Closes the file; throws when anything written to it did not reach it.
  void Close() {
    bool failed = std::ferror(file_) != 0;
    int error = errno;
    if (std::fclose(file_) != 0) {
      failed = true;
      error = errno;
    }
    file_ = nullptr;
    if (failed) throw std::runtime_error("cannot write " + fileName_ + ": " + std::strerror(error));
  }

 private:
  std::string fileName_;
  std::FILE* file_;
};

void WriteManifest(const MutationCounts& c, const std::string& fileName) {
  OutputFile file(fileName);
  std::FILE* out = file.get();
  std::int64_t unequal = c.changedSize + c.changedTime;
  std::int64_t equal = c.baseFiles - c.removedFiles - unequal - c.removedFolderFiles;
  std::fprintf(out,
               "base_files=%lld\nbase_folders=%lld\nnew_files=%lld\nremoved_files=%lld\n"
               "changed_size=%lld\nchanged_time=%lld\nnew_folders=%lld\nnew_folder_files=%lld\n"
               "removed_folders=%lld\nremoved_folder_files=%lld\n"
               "expected=Equal: %lld  Unequal: %lld  ToRight: %lld  ToLeft: %lld  Excuded: 0\n",
               static_cast<long long>(c.baseFiles), static_cast<long long>(c.baseFolders),
               static_cast<long long>(c.newFiles), static_cast<long long>(c.removedFiles),
               static_cast<long long>(c.changedSize), static_cast<long long>(c.changedTime),
               static_cast<long long>(c.newFolders), static_cast<long long>(c.newFolderFiles),
               static_cast<long long>(c.removedFolders),
               static_cast<long long>(c.removedFolderFiles), static_cast<long long>(equal),
               static_cast<long long>(unequal),
               static_cast<long long>(c.newFiles + c.newFolderFiles),
               static_cast<long long>(c.removedFiles + c.removedFolderFiles));
  file.Close();
}

// ---------------------------------------------------------------------------
// Making the tree on disk.

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

std::vector<std::string> NativeFolderPaths(const Tree& tree, const std::string& top) {
  std::vector<std::string> paths(tree.Folders.size());
  paths[0] = top;
  for (std::size_t i = 1; i < tree.Folders.size(); ++i) {
    // Parents have lower indices than their subfolders.
    paths[i] = paths[static_cast<std::size_t>(tree.Folders[i].Parent)] + "/" + tree.Folders[i].Name;
  }
  return paths;
}

void WriteContent(int fd, std::int64_t size, Random& random, const std::string& path) {
  std::vector<std::uint64_t> block(8192);
  while (size > 0) {
    for (auto& word : block) word = random.Next();
    auto chunk = static_cast<std::size_t>(
        std::min<std::int64_t>(size, static_cast<std::int64_t>(block.size() * 8)));
    if (write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) Fail("cannot write", path);
    size -= static_cast<std::int64_t>(chunk);
  }
}

void CreateFile(const std::string& path, const GenFile& file, bool content, Random& random) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", path);
  if (content) {
    WriteContent(fd, file.Size, random, path);
  } else if (ftruncate(fd, file.Size) != 0) {
    Fail("cannot size", path);  // sparse: no blocks on disk
  }
  timespec times[2] = {{file.FileTime, 0}, {file.FileTime, 0}};
  if (futimens(fd, times) != 0) Fail("cannot set the time of", path);
  if (close(fd) != 0) Fail("cannot close", path);
}

void CreateOnDisk(const Tree& tree, const std::string& top, bool content, std::uint64_t seed) {
  // Entries a mutation removed are marked, not gone: they are left out.
  std::vector<std::string> paths = NativeFolderPaths(tree, top);
  auto removed = [&](std::size_t i) { return tree.Folders[i].Removed; };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!removed(i) && mkdir(paths[i].c_str(), 0755) != 0) Fail("cannot create folder", paths[i]);
  }
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < tree.Folders.size(); i = next++) {
      if (removed(i)) continue;
      Random random(Mix(seed, i, 0xC0));
      for (const GenFile& file : tree.Folders[i].Files) {
        if (!file.Removed) CreateFile(paths[i] + "/" + file.Name, file, content, random);
      }
    }
  };
  unsigned count = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  std::exception_ptr failure;
  std::mutex failureLock;
  for (unsigned t = 0; t < count; ++t) {
    threads.emplace_back([&] {
      try {
        worker();
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureLock);
        failure = std::current_exception();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  // Folder times last: creating entries in a folder changes its time.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (removed(i)) continue;
    timespec times[2] = {{tree.Folders[i].FileTime, 0}, {tree.Folders[i].FileTime, 0}};
    if (utimensat(AT_FDCWD, paths[i].c_str(), times, 0) != 0)
      Fail("cannot set the time of", paths[i]);
  }
}

// A script that copies the tree with one cp process per folder, run from the
// tree's parent folder: "cp -p --parents" recreates the relative paths below
// the destination; a folder without files gets a mkdir instead. Folders come
// in the order of their indices, each after its parent.
void WriteCopyScript(const Tree& tree, const std::string& fileName,
                     const std::string& destination) {
  OutputFile script(fileName);
  std::FILE* out = script.get();
  std::fprintf(out, "#!/bin/sh\nset -e\n");
  std::vector<std::string> paths = NativeFolderPaths(tree, tree.Folders[0].Name);
  for (std::size_t i = 0; i < tree.Folders.size(); ++i) {
    const GenFolder& folder = tree.Folders[i];
    if (folder.Files.empty()) {
      std::fprintf(out, "mkdir -p -- %s\n", ShellQuoted(destination + "/" + paths[i]).c_str());
    } else {
      std::string line = "cp -p --parents --";
      for (const GenFile& file : folder.Files)
        line += " " + ShellQuoted(paths[i] + "/" + file.Name);
      std::fprintf(out, "%s %s\n", line.c_str(), ShellQuoted(destination + "/").c_str());
    }
  }
  script.Close();
}

// ---------------------------------------------------------------------------
// Shuffle and list.

void ShuffleSnapshot(const std::string& in, const std::string& outName, std::uint64_t seed) {
  TextFileReader reader(ToInternalPath(in));
  TextFileWriter writer(ToInternalPath(outName));
  Random random(seed);
  std::string line;
  if (reader.ReadLine(line)) writer.WriteLine(line);
  std::vector<std::string> block;
  auto flush = [&] {
    for (std::size_t i = block.size(); i > 1; --i) std::swap(block[i - 1], block[random.Below(i)]);
    for (const std::string& file : block) writer.WriteLine(file);
    block.clear();
  };
  while (reader.ReadLine(line)) {
    auto tab = line.find('\t');
    bool folder = tab != std::string::npos && tab > 0 && line[tab - 1] == '\\';
    if (folder) {
      flush();
      writer.WriteLine(line);
    } else {
      block.push_back(line);
    }
  }
  flush();
  writer.Commit();
}

void ListSnapshot(const std::string& in) {
  TextFileReader reader(ToInternalPath(in));
  std::string line;
  reader.ReadLine(line);  // header
  std::string top;        // the first folder's path, cut off every path
  std::string folder;
  std::string out;
  while (ItemPtr item = ReadEntry(reader)) {
    if (top.empty() && item->IsDir) top = item->Name;
    std::string path;
    if (item->IsDir) {
      folder = ToNativePath(item->Name.substr(std::min(top.size(), item->Name.size())));
      path = folder.empty() ? folder : folder.substr(0, folder.size() - 1);
    } else {
      path = folder + item->Name;
    }
    out += item->IsDir ? "d\t" : "f\t";
    out += path + "\t" + std::to_string(item->Size) + "\t" +
           std::to_string(static_cast<long long>(DateTimeToFileTime(item->Time))) + "\n";
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw std::runtime_error(std::string("cannot write the list: ") + std::strerror(errno));
  }
}

// ---------------------------------------------------------------------------
// Command line.

using Options = std::map<std::string, std::string>;

const char kUsage[] =
    "usage:\n"
    "  kalidor_bench_gen tree --out DIR --files N [--folders M] [--shape S] [--seed X]\n"
    "      [--sizes MIN-MAX] [--content] [--nst FILE] [--cp-script FILE --cp-dest DIR]\n"
    "  kalidor_bench_gen pair --files N [--folders M] [--shape S] [--seed X] [--sizes MIN-MAX]\n"
    "      --diffs D --header TEXT [--mutated-header TEXT] --base FILE --mutated FILE\n"
    "      [--manifest FILE] [--base-tree DIR --mutated-tree DIR]\n"
    "  kalidor_bench_gen shuffle --in FILE --out FILE [--seed X]\n"
    "  kalidor_bench_gen list FILE\n"
    "shapes: balanced (N files in M nested folders), skewed-dirs (M-1 subfolders in the\n"
    "top folder, files among them), skewed-files (N files in the top folder),\n"
    "deep-mixed (N files in M folders, most 5 to 10 levels deep, uneven fan-out, names in\n"
    "several scripts)\n";

// The options of one mode: `known` names those that take a value, `flags`
// those that do not. Anything else is a usage error.
Options ParseOptions(int argc, char** argv, int first, std::initializer_list<std::string> known,
                     std::initializer_list<std::string> flags = {}) {
  auto among = [](const std::string& key, std::initializer_list<std::string> names) {
    return std::find(names.begin(), names.end(), key) != names.end();
  };
  Options options;
  for (int i = first; i < argc; ++i) {
    std::string key = argv[i];
    if (!among(key, known) && !among(key, flags)) {
      throw std::invalid_argument("kalidor_bench_gen " + std::string(argv[1]) +
                                  ": unknown argument " + key + "\n" + kUsage);
    }
    if (among(key, flags)) {
      options[key] = "1";
    } else if (i + 1 < argc) {
      options[key] = argv[++i];
    } else {
      throw std::runtime_error("missing value for " + key);
    }
  }
  return options;
}

const std::string& Required(const Options& options, const std::string& key) {
  auto it = options.find(key);
  if (it == options.end()) throw std::runtime_error("missing " + key);
  return it->second;
}

// A whole number; `what` names it in the message when it is not one.
std::int64_t ToNumber(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  std::int64_t value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size())
    throw std::runtime_error(what + " wants a whole number, not \"" + text + "\"");
  return value;
}

std::int64_t Number(const Options& options, const std::string& key, std::int64_t fallback) {
  auto it = options.find(key);
  return it == options.end() ? fallback : ToNumber(it->second, key);
}

Shape ParseShape(const Options& options) {
  Shape shape;
  std::string kind = options.count("--shape") ? options.at("--shape") : "balanced";
  if (kind == "balanced") {
    shape.kind = ShapeKind::kBalanced;
  } else if (kind == "skewed-dirs") {
    shape.kind = ShapeKind::kSkewedDirs;
  } else if (kind == "skewed-files") {
    shape.kind = ShapeKind::kSkewedFiles;
  } else if (kind == "deep-mixed") {
    shape.kind = ShapeKind::kDeepMixed;
  } else {
    throw std::runtime_error("unknown shape " + kind);
  }
  shape.files = Number(options, "--files", 0);
  shape.folders = std::max<std::int64_t>(
      1, Number(options, "--folders", std::max<std::int64_t>(1, shape.files / 10)));
  if (options.count("--sizes")) {
    const std::string& sizes = options.at("--sizes");
    auto dash = sizes.find('-');
    if (dash == std::string::npos) throw std::runtime_error("--sizes wants MIN-MAX");
    shape.minSize = ToNumber(sizes.substr(0, dash), "--sizes");
    shape.maxSize = ToNumber(sizes.substr(dash + 1), "--sizes");
  }
  return shape;
}

int RunTree(const Options& options) {
  Shape shape = ParseShape(options);
  std::string out = Required(options, "--out");
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  auto seed = static_cast<std::uint64_t>(Number(options, "--seed", 1));
  Tree tree = BuildTree(shape, BareFileName(ToInternalPath(out)), seed);
  CreateOnDisk(tree, out, options.count("--content") > 0, seed);
  if (options.count("--nst")) {
    // The header line is the root path the scanner plans for "OUT/".
    WriteSnapshot(tree, FolderScanner::Plan(ToInternalPath(out + "/")).rootPath,
                  options.at("--nst"));
  }
  if (options.count("--cp-script")) {
    WriteCopyScript(tree, options.at("--cp-script"), Required(options, "--cp-dest"));
  }
  return 0;
}

int RunPair(const Options& options) {
  Shape shape = ParseShape(options);
  auto seed = static_cast<std::uint64_t>(Number(options, "--seed", 1));
  Tree tree = BuildTree(shape, "data", seed);
  const std::string& header = Required(options, "--header");
  // Both trees also on disk, when asked: the scans of a whole job.
  const bool onDisk = options.count("--base-tree") > 0;
  const std::string baseTree = onDisk ? Required(options, "--base-tree") : "";
  const std::string mutatedTree = onDisk ? Required(options, "--mutated-tree") : "";
  WriteSnapshot(tree, header, Required(options, "--base"));
  if (onDisk) CreateOnDisk(tree, baseTree, false, seed);
  MutationCounts counts = Mutate(tree, shape, Number(options, "--diffs", 0), seed);
  auto mutatedHeader = options.find("--mutated-header");
  WriteSnapshot(tree, mutatedHeader == options.end() ? header : mutatedHeader->second,
                Required(options, "--mutated"));
  if (onDisk) CreateOnDisk(tree, mutatedTree, false, seed);
  if (options.count("--manifest")) WriteManifest(counts, options.at("--manifest"));
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 2) throw std::invalid_argument(kUsage);
  std::string mode = argv[1];
  if (mode == "list" && argc == 3) {
    ListSnapshot(argv[2]);
    return 0;
  }
  if (mode == "tree") {
    return RunTree(ParseOptions(argc, argv, 2,
                                {"--out", "--files", "--folders", "--shape", "--seed", "--sizes",
                                 "--nst", "--cp-script", "--cp-dest"},
                                {"--content"}));
  }
  if (mode == "pair") {
    return RunPair(ParseOptions(argc, argv, 2,
                                {"--files", "--folders", "--shape", "--seed", "--sizes", "--diffs",
                                 "--header", "--mutated-header", "--base", "--mutated",
                                 "--manifest", "--base-tree", "--mutated-tree"}));
  }
  if (mode == "shuffle") {
    Options options = ParseOptions(argc, argv, 2, {"--in", "--out", "--seed"});
    ShuffleSnapshot(Required(options, "--in"), Required(options, "--out"),
                    static_cast<std::uint64_t>(Number(options, "--seed", 1)));
    return 0;
  }
  throw std::invalid_argument(kUsage);
}

}  // namespace
}  // namespace kalidor::bench

int main(int argc, char** argv) {
  try {
    return kalidor::bench::Run(argc, argv);
  } catch (const std::invalid_argument& usage) {
    std::fputs(usage.what(), stderr);
    return 2;
  } catch (const std::exception& error) {
    std::string text = error.what();
    std::replace(text.begin(), text.end(), '\r', '\n');
    std::fprintf(stderr, "kalidor_bench_gen: %s\n", text.c_str());
    return 1;
  }
}
