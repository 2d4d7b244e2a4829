#include "snapshot/my_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/native_path.h"
#include "platform/work_pool.h"
#include "snapshot/path_order.h"
#include "test_rows.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::EndsWithCheckPlace;
using testing::JoinCrLf;
using testing::ReadFile;
using testing::SplitCrLf;
using testing::TempFolder;
using testing::WithoutCheckLine;

// The name is the whole path from the root with its closing backslash, the form AddItem takes for
// a folder. The record in the tree then holds the last segment alone: "X\Sub\" is stored as "Sub"
// in the level of X.
TItemInfo Folder(const std::string& path, std::uint8_t state = Excluded, std::int64_t size = 0) {
  TItemInfo item;
  item.Name = path;
  item.IsDir = true;
  item.State = state;
  item.Size = size;
  return item;
}

// A file's name carries no folder part, since AddItem places it in the current level. IsDir keeps
// its default, which has to mean a file here.
TItemInfo File(const std::string& name, std::uint8_t state = Excluded, std::int64_t size = 0) {
  TItemInfo item;
  item.Name = name;
  item.State = state;
  item.Size = size;
  return item;
}

// One line per record of a walk: the relative path (CurPath for a folder,
// CurPath + Name for a file) and the state.
std::vector<std::string> Walk(TMyTree& tree) {
  std::vector<std::string> lines;
  for (TItemInfo* item = tree.GetFirst(); item != nullptr; item = tree.GetNext()) {
    // At a folder the walk has already entered it, so CurPath ends with the folder's own name.
    // Adding Name as well would give "X\X" for the folder X.
    std::string path = item->Children != nullptr ? tree.CurPath : tree.CurPath + item->Name;
    lines.push_back(path + " " + std::to_string(item->State));
  }
  return lines;
}

// The names of a level in level order.
std::vector<std::string> Names(const TTreeList& level) {
  std::vector<std::string> names;
  for (const TItemInfo* item : level.Items) names.push_back(item->Name);
  return names;
}

// What a walk over the whole tree counts, as the Destination Result line
// of the scripts needs it.
TMyTree::Totals WalkCount(TMyTree& tree) {
  TMyTree::Totals totals;
  for (TItemInfo* item = tree.GetFirst(); item != nullptr; item = tree.GetNext()) {
    if (item->IsDir) {
      ++totals.folders;
    } else {
      ++totals.files;
      // Added one by one in walk order, because a double rounds each partial sum once it passes
      // 2^53. Another order could end in another total, and the tests compare the totals exactly.
      totals.totalSize += static_cast<double>(item->Size);
    }
  }
  return totals;
}

// A snapshot line: name TAB size TAB date TAB time.
std::string Line(const std::string& name, std::int64_t size = 0) {
  // The date and time are fixed because the tests look at names, sizes and states only. A folder's
  // name must bring its own closing backslash, and the line end is left to JoinCrLf.
  return name + "\t" + std::to_string(size) + "\t2019.1.3\t0:0.2";
}

// The record of the folder `path` in its parent's level, as FindDir names it;
// null, with a failure recorded, when FindDir names none.
const TItemInfo* FolderRecord(TMyTree& tree, const std::string& path) {
  TTreeList* parent = nullptr;
  int index = -1;
  // FindDir returns the folder's own level, not the record that names it. The size and state of
  // the folder are reached through the parent level and the index that the call fills in.
  if (tree.FindDir(path, &parent, &index) == nullptr || parent == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= parent->Items.size()) {
    // ADD_FAILURE records the failure and runs on, while the ASSERT macros return without a value
    // and so do not fit a function that returns one. Callers therefore check the pointer with
    // ASSERT_NE before they read it.
    ADD_FAILURE() << "FindDir names no record for " << path;
    return nullptr;
  }
  return parent->Items[static_cast<std::size_t>(index)];
}

// The folder tree sorts with the sorts of many names.
// ctest-label threaded: MyTreeTest
TEST(MyTreeTest, EmptyTreeWalksNothing) {
  TMyTree tree;
  EXPECT_EQ(tree.GetFirst(), nullptr);
  EXPECT_EQ(tree.GetNext(), nullptr);
  EXPECT_TRUE(tree.CurPath.empty());
  EXPECT_EQ(tree.CurList, tree.Root);
}

// A and B do not exist yet, so they are made with state 2 (Unequal), while C, the folder that was
// asked for, keeps its own 4 (ToRight). C is then current and takes f.txt.
TEST(MyTreeTest, AddItemCreatesFoldersOnTheWayWithStateUnequal) {
  TMyTree tree;
  tree.AddItem(Folder("A\\B\\C\\", ToRight, 5));
  tree.AddItem(File("f.txt", ToRight));
  EXPECT_EQ(Walk(tree),
            (std::vector<std::string>{"A\\ 2", "A\\B\\ 2", "A\\B\\C\\ 4", "A\\B\\C\\f.txt 4"}));
  TTreeList* c = tree.FindDir("A\\B\\C\\", nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Items.size(), 1u);
  // DirCount counts the subfolders of a level, not its files: C has one item and still a count of
  // 0.
  EXPECT_EQ(c->DirCount, 0);
  // The folders created on the way carry the deeper record's values.
  const TItemInfo* a = FolderRecord(tree, "A\\");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Size, 5);
}

TEST(MyTreeTest, AddingAnExistingFolderChangesNothingAndMakesItCurrent) {
  TMyTree tree;
  tree.AddItem(Folder("A\\B\\", ToLeft));
  tree.AddItem(Folder("A\\", ToLeft, 99));
  EXPECT_EQ(tree.CurList, tree.FindDir("A\\", nullptr, nullptr));
  tree.AddItem(File("in-a.txt"));
  EXPECT_EQ(Walk(tree), (std::vector<std::string>{"A\\ 2", "A\\in-a.txt 0", "A\\B\\ 3"}));
  const TItemInfo* a = FolderRecord(tree, "A\\");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Size, 0);
}

TEST(MyTreeTest, CaseVariantsAreTwoFolders) {
  TMyTree tree;
  tree.AddItem(Folder("Photos\\"));
  tree.AddItem(File("a.jpg"));
  tree.AddItem(Folder("photos\\"));
  tree.AddItem(File("b.jpg"));
  EXPECT_EQ(tree.Root->DirCount, 2);
  // New folders go in front, so before the sort photos stands ahead of Photos. The expected order
  // therefore comes from the sort and not from the order of adding.
  tree.Sort();
  EXPECT_EQ(Walk(tree), (std::vector<std::string>{"Photos\\ 0", "Photos\\a.jpg 0", "photos\\ 0",
                                                  "photos\\b.jpg 0"}));
}

TEST(MyTreeTest, WalkGivesFilesThenFoldersWithTheirContent) {
  TMyTree tree;
  tree.AddItem(File("f1"));
  tree.AddItem(File("f2"));
  tree.AddItem(Folder("Y\\"));
  tree.AddItem(File("y.txt"));
  tree.AddItem(Folder("X\\"));
  tree.AddItem(File("x.txt"));
  tree.AddItem(Folder("X\\Sub\\"));
  // New folders stand in front: the level order is X, Y.
  EXPECT_EQ(Names(*tree.Root), (std::vector<std::string>{"X", "Y", "f1", "f2"}));
  std::vector<std::string> curPaths;
  for (TItemInfo* item = tree.GetFirst(); item != nullptr; item = tree.GetNext()) {
    curPaths.push_back(item->Name + "|" + tree.CurPath);
  }
  EXPECT_EQ(curPaths, (std::vector<std::string>{"f1|", "f2|", "X|X\\", "x.txt|X\\", "Sub|X\\Sub\\",
                                                "Y|Y\\", "y.txt|Y\\"}));
  EXPECT_EQ(tree.GetNext(), nullptr);
  // A new walk starts from the beginning.
  ASSERT_NE(tree.GetFirst(), nullptr);
  // Folders stand before files in Items but the walk gives the files first, so it starts at index
  // DirCount. With X and Y in front, that is 2, the place of f1.
  EXPECT_EQ(tree.CurIndex, tree.Root->DirCount);
}

// B is added first and A is then put in front of it, so A has index 0 and B index 1. The index
// counts positions in the parent's Items, whose record points to the found level through Children.
TEST(MyTreeTest, FindDirGivesTheLevelAndNamesTheRecord) {
  TMyTree tree;
  tree.AddItem(Folder("B\\"));
  tree.AddItem(Folder("A\\"));
  tree.AddItem(Folder("A\\Deep\\"));
  TTreeList* parent = nullptr;
  int index = -1;
  TTreeList* a = tree.FindDir("A\\", &parent, &index);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(parent, tree.Root);
  EXPECT_EQ(index, 0);
  ASSERT_FALSE(parent->Items.empty());
  EXPECT_EQ(parent->Items[0]->Children, a);
  TTreeList* deep = tree.FindDir("A\\Deep\\", &parent, &index);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(parent, a);
  EXPECT_EQ(index, 0);
  tree.FindDir("B\\", &parent, &index);
  EXPECT_EQ(index, 1);

  EXPECT_EQ(tree.FindDir("Q\\R\\", &parent, &index), nullptr);
  EXPECT_EQ(tree.FindDir("a\\", nullptr, nullptr), nullptr) << "letter case counts";
  // A missing earlier segment gives null before the later ones are examined.
  EXPECT_EQ(tree.FindDir("Q\\R", nullptr, nullptr), nullptr);
  EXPECT_EQ(tree.FindDir("Q\\\\", nullptr, nullptr), nullptr);
}

TEST(MyTreeTest, IllegalPathsFailWithTheirAssertion) {
  struct Case {
    std::string path;
    bool add;  // AddItem, else FindDir
    std::string message;
  };
  const Case cases[] = {
      {"A", false, "Illegal path in FindDir\rA"},
      {"", false, "Illegal path in FindDir\r"},
      {"A\\\\", false, "Illegal path in FindDir\rA\\\\"},
      {"\\A\\", false, "Illegal path in FindDir\r\\A\\"},
      {"A\\x", false, "Illegal path in FindDir\rA\\x"},
      {"A", true, "Illegal path in MyTree.AddItem\rA"},
      {"", true, "Illegal path in MyTree.AddItem\r"},
      {"A\\\\B\\", true, "Illegal path in MyTree.AddItem\rA\\\\B\\"},
      {"\\A\\", true, "Illegal path in MyTree.AddItem\r\\A\\"},
      {"A\\B", true, "Illegal path in MyTree.AddItem\rA\\B"},
  };
  for (const auto& c : cases) {
    TMyTree tree;
    tree.AddItem(Folder("A\\"));
    try {
      if (c.add) {
        tree.AddItem(Folder(c.path));
      } else {
        tree.FindDir(c.path, nullptr, nullptr);
      }
      ADD_FAILURE() << "no assertion for " << c.path;
    } catch (const AssertionError& error) {
      EXPECT_EQ(WithoutCheckLine(error.what()), c.message);
      EXPECT_TRUE(EndsWithCheckPlace(error.what())) << error.what();
    }
    // A refused folder path adds nothing.
    EXPECT_EQ(Walk(tree), (std::vector<std::string>{"A\\ 0"})) << c.path;
  }
}

// The two files named f.txt differ in size alone, 1 and 2. A different letter case, an unknown
// name and a folder that is not in the tree all leave the files as they were, without a failure.
TEST(MyTreeTest, RemoveFileRemovesTheFirstFileOfThatExactName) {
  struct Case {
    std::string path;
    std::vector<std::string> left;  // files of A afterwards
  };
  const Case cases[] = {
      {"A\\f.txt", {"g.txt", "f.txt"}},
      {"A\\F.TXT", {"f.txt", "g.txt", "f.txt"}},
      {"A\\none.txt", {"f.txt", "g.txt", "f.txt"}},
      {"Q\\f.txt", {"f.txt", "g.txt", "f.txt"}},
      {"A\\B\\f.txt", {"f.txt", "g.txt", "f.txt"}},
  };
  for (const auto& c : cases) {
    TMyTree tree;
    tree.AddItem(Folder("A\\"));
    tree.AddItem(File("f.txt", Excluded, 1));
    tree.AddItem(File("g.txt"));
    tree.AddItem(File("f.txt", Excluded, 2));
    tree.AddItem(Folder("A\\B\\"));
    tree.RemoveFile(c.path);
    TTreeList* a = tree.FindDir("A\\", nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    std::vector<std::string> files = Names(*a);
    ASSERT_FALSE(files.empty());
    files.erase(files.begin());  // the folder B
    EXPECT_EQ(files, c.left) << c.path;
    if (c.path == "A\\f.txt") {
      // What is left is B, g.txt and the second f.txt, in that order. Index 2 must hold size 2; a
      // size of 1 would mean that the later file was taken out.
      ASSERT_EQ(a->Items.size(), 3u);
      EXPECT_EQ(a->Items[2]->Size, 2) << "the first one went";
    }
  }
  TMyTree tree;
  tree.AddItem(File("root.txt"));
  try {
    // Without a backslash the folder part is empty, and it is this empty path that FindDir
    // refuses, so the message ends right after its carriage return. Files of the root level are
    // removed with RemoveRootFile instead.
    tree.RemoveFile("root.txt");
    ADD_FAILURE() << "a path without folder part must fail";
  } catch (const AssertionError& error) {
    EXPECT_EQ(WithoutCheckLine(error.what()), "Illegal path in FindDir\r");
  }
}

TEST(MyTreeTest, RootFilesAreAddedAndRemovedByName) {
  TMyTree tree;
  tree.AddItem(Folder("A\\"));
  tree.AddRootFile(File("r.txt"));
  tree.AddItem(File("r2.txt"));  // CurList is the root level now
  // An unknown name is passed over in silence, as RemoveFile does.
  tree.RemoveRootFile("none");
  EXPECT_EQ(Walk(tree), (std::vector<std::string>{"r.txt 0", "r2.txt 0", "A\\ 0"}));
  tree.RemoveRootFile("r.txt");
  EXPECT_EQ(Walk(tree), (std::vector<std::string>{"r2.txt 0", "A\\ 0"}));
}

// A folder marked as not listed holds what nobody knows: it is never empty,
// so neither it nor the folders above it are removed.
TEST(MyTreeTest, AFolderMarkedAsNotListedIsNeverEmpty) {
  TMyTree tree;
  tree.AddItem(Folder("A\\"));
  // The mark travels in the record's Size, so it has to be there when the folder is first made.
  // Adding the folder again later would not change the size of the existing record.
  tree.AddItem(Folder("A\\X\\", Excluded, kUnlistedFolderSize));
  tree.AddItem(Folder("Y\\", Excluded, kUnlistedFolderSize));
  EXPECT_FALSE(tree.IsDirEmpty("A\\X\\"));
  EXPECT_FALSE(tree.IsDirEmpty("Y\\"));
  tree.RemoveDirIfEmpty("A\\X\\");
  tree.RemoveDirIfEmpty("Y\\");
  // A itself has no mark. It stays because X is still in it.
  tree.RemoveDirIfEmpty("A\\");
  EXPECT_EQ(Walk(tree), (std::vector<std::string>{"Y\\ 0", "A\\ 0", "A\\X\\ 0"}));
}

TEST(MyTreeTest, RemoveDirIfEmptyRemovesOnlyEmptyFolders) {
  TMyTree tree;
  tree.AddItem(Folder("A\\"));
  tree.AddItem(File("a.txt"));
  tree.AddItem(Folder("B\\"));
  tree.AddItem(Folder("B\\Sub\\"));
  tree.AddItem(Folder("C\\"));
  ASSERT_EQ(tree.Root->DirCount, 3);

  tree.RemoveDirIfEmpty("A\\");  // holds a file
  tree.RemoveDirIfEmpty("B\\");  // holds a folder
  tree.RemoveDirIfEmpty("Q\\");  // not in the tree
  tree.RemoveDirIfEmpty("c\\");  // another folder
  EXPECT_EQ(tree.Root->DirCount, 3);
  EXPECT_FALSE(tree.IsDirEmpty("A\\"));
  EXPECT_FALSE(tree.IsDirEmpty("B\\"));
  EXPECT_TRUE(tree.IsDirEmpty("C\\"));
  // A folder that is not in the tree counts as empty, even when its parent is unknown too. A true
  // result therefore does not show that the folder exists.
  EXPECT_TRUE(tree.IsDirEmpty("Q\\"));
  EXPECT_TRUE(tree.IsDirEmpty("Q\\R\\"));

  tree.RemoveDirIfEmpty("C\\");  // C's level was current: AddItem must not reach it
  EXPECT_EQ(tree.Root->DirCount, 2);
  EXPECT_EQ(tree.FindDir("C\\", nullptr, nullptr), nullptr);
  // Sub has to go first: B is refused as long as it holds a folder, as the earlier call showed.
  tree.RemoveDirIfEmpty("B\\Sub\\");
  tree.RemoveDirIfEmpty("B\\");
  EXPECT_EQ(tree.Root->DirCount, 1);
  // No folder was added since C was removed, so this file goes wherever the removals left CurList.
  // The walk below shows that this is the root level and not the level of a removed folder.
  tree.AddItem(File("late.txt"));
  EXPECT_EQ(Walk(tree), (std::vector<std::string>{"late.txt 0", "A\\ 0", "A\\a.txt 0"}));
  TTreeList* parent = nullptr;
  int index = -1;
  ASSERT_NE(tree.FindDir("A\\", &parent, &index), nullptr);
  // A was the first folder added and stood at index 2, behind C and B. With both gone it moves up
  // to 0.
  EXPECT_EQ(index, 0);
}

// Levels big enough for their index behave like small ones: the first match
// counts, removal keeps the level order, FindDir's index counts live records.
TEST(MyTreeTest, BigLevelsKeepOrderAndFirstMatchRule) {
  for (int count : {3, 40, 1000}) {
    TMyTree tree;
    std::vector<std::string> expectedFolders;
    for (int i = 0; i < count; ++i) {
      tree.AddItem(Folder("d" + std::to_string(i) + "\\"));
      // The expected list grows at its front because AddItem puts each new folder before the older
      // ones.
      expectedFolders.insert(expectedFolders.begin(), "d" + std::to_string(i));
    }
    for (int i = 0; i < count; ++i) {
      // The names repeat after seven files, f0 to f6, while the size i is different for each file.
      // The sizes left at the end tell exactly which of the equal names were removed.
      tree.AddRootFile(File("f" + std::to_string(i % 7), Excluded, i));
    }
    // Remove the even folders and the first two files named f3.
    for (int i = 0; i < count; i += 2) tree.RemoveDirIfEmpty("d" + std::to_string(i) + "\\");
    std::erase_if(expectedFolders,
                  [](const std::string& name) { return std::stoi(name.substr(1)) % 2 == 0; });
    // With 40 files f3 has the sizes 3, 10, 17 and so on, and the two calls take out 3 and 10.
    // With 3 files there is no f3, and both calls change nothing.
    tree.RemoveRootFile("f3");
    tree.RemoveRootFile("f3");
    std::vector<std::int64_t> expectedSizes;
    int f3Seen = 0;
    for (int i = 0; i < count; ++i) {
      // The counter goes up only on an f3, because the right side of && is not evaluated for other
      // names. So exactly the first two f3 are skipped, just as the two removals did.
      if (i % 7 == 3 && f3Seen++ < 2) continue;
      expectedSizes.push_back(i);
    }
    // Mix in additions after removals.
    tree.AddItem(Folder("new\\"));
    expectedFolders.insert(expectedFolders.begin(), "new");
    // The size -1 marks this file as the new one. It must come last in the level and not fill the
    // place of a removed f3.
    tree.AddRootFile(File("f3", Excluded, -1));
    expectedSizes.push_back(-1);

    ASSERT_EQ(tree.Root->DirCount, static_cast<int>(expectedFolders.size())) << count;
    std::vector<std::string> folders;
    std::vector<std::int64_t> sizes;
    for (const TItemInfo* item : tree.Root->Items) {
      if (item->IsDir) {
        folders.push_back(item->Name);
      } else {
        sizes.push_back(item->Size);
      }
    }
    EXPECT_EQ(folders, expectedFolders) << count;
    EXPECT_EQ(sizes, expectedSizes) << count;
    for (std::size_t i = 0; i < expectedFolders.size(); i += 5) {
      TTreeList* parent = nullptr;
      int index = -1;
      ASSERT_NE(tree.FindDir(expectedFolders[i] + "\\", &parent, &index), nullptr);
      // For 40 folders the expected list is new, d39, d37, d35, d33, d31 and on, so d31 must give
      // index 5. Places of removed folders must not be counted.
      EXPECT_EQ(index, static_cast<int>(i)) << count;
    }
    EXPECT_EQ(tree.FindDir("d0\\", nullptr, nullptr), nullptr);
  }
}

// No recursion over the depth of folders: a very deep tree is built, walked,
// sorted and freed.
TEST(MyTreeTest, VeryDeepTreesNeedNoDeepStack) {
  std::string path;
  const int depth = 100000;
  path.reserve(depth * 2);
  for (int i = 0; i < depth; ++i) path += "a\\";
  TMyTree tree;
  tree.AddItem(Folder(path));
  tree.AddItem(File("bottom.txt"));
  tree.Sort();
  int records = 0;
  std::size_t longest = 0;
  for (TItemInfo* item = tree.GetFirst(); item != nullptr; item = tree.GetNext()) {
    ++records;
    longest = std::max(longest, tree.CurPath.size());
  }
  // One record for each of the 100000 folders and one for bottom.txt. At the deepest folder
  // CurPath must be the whole path of 200000 characters.
  EXPECT_EQ(records, depth + 1);
  EXPECT_EQ(longest, path.size());
  EXPECT_NE(tree.FindDir(path, nullptr, nullptr), nullptr);
}

// top.txt stands before the first folder line and so belongs to the root level. A folder line that
// names a known folder makes it current again, which puts a2 behind a1 even though the folder "a"
// was read in between.
TEST(MyTreeTest, LoadFromNstPutsEveryFileInTheFolderOfTheLineAbove) {
  TempFolder temp;
  temp.WriteFile("in.nst", JoinCrLf({
                               "\\home\\ann\\",
                               "top.txt\t1\t2019.5.14\t12:30.10",
                               "A\\B\\\t7\t2019.1.3\t0:0.2",
                               "b1\t2\t2019.1.3\t0:0.2",
                               "A\\\t9\t2020.1.1\t1:1.1",
                               "a1\t3\t2019.1.3\t0:0.2",
                               "a\\\t0\t2019.1.3\t0:0.2",
                               "lower\t4\t2019.1.3\t0:0.2",
                               "A\\\t0\t2021.1.1\t0:0.0",
                               "a2\t5\t2019.1.3\t0:0.2",
                           }));
  TMyTree tree;
  std::string header = "stale";
  tree.LoadFromNst(temp.Internal("in.nst"), header);
  EXPECT_EQ(header, "\\home\\ann\\");
  EXPECT_EQ(Walk(tree), (std::vector<std::string>{"top.txt 0", "a\\ 0", "a\\lower 0", "A\\ 2",
                                                  "A\\a1 0", "A\\a2 0", "A\\B\\ 0", "A\\B\\b1 0"}));
  // A keeps the values of the first line that named it (the deeper A\B\).
  const TItemInfo* a = FolderRecord(tree, "A\\");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Size, 7);
}

// A header with nothing after it is a valid snapshot of an empty tree, whereas a file of 0 bytes
// is refused. The load takes the internal form of the path, but the message shows the native one.
TEST(MyTreeTest, LoadFromNstOfHeaderOnlyAndEmptyFiles) {
  TempFolder temp;
  temp.WriteFile("header.nst", "\\home\\ann\\\r\n");
  temp.WriteFile("empty.nst", "");
  TMyTree tree;
  std::string header = "x";
  tree.LoadFromNst(temp.Internal("header.nst"), header);
  EXPECT_EQ(header, "\\home\\ann\\");
  EXPECT_EQ(tree.GetFirst(), nullptr);
  try {
    tree.LoadFromNst(temp.Internal("empty.nst"), header);
    ADD_FAILURE() << "a 0-byte file was loaded";
  } catch (const KalidorError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Not a snapshot: the file is empty\r" + temp.Native("empty.nst"));
  }
}

TEST(MyTreeTest, LoadFromNstFailsOnAMalformedLine) {
  TempFolder temp;
  temp.WriteFile("bad.nst",
                 JoinCrLf({"\\r\\", "A\\\t0\t2019.1.3\t0:0.2", "b\t12x\t2019.1.3\t0:0.2"}));
  TMyTree tree;
  std::string header;
  try {
    tree.LoadFromNst(temp.Internal("bad.nst"), header);
    FAIL();
  } catch (const KalidorError& error) {
    EXPECT_EQ(std::string(error.what()),
              "'12x' is not a valid integer value\rFile " + temp.Native("bad.nst") + ", line 3");
  }
  temp.WriteFile("path.nst", JoinCrLf({"\\r\\", "A\\\\B\\\t0\t2019.1.3\t0:0.2"}));
  try {
    tree.LoadFromNst(temp.Internal("path.nst"), header);
    FAIL();
  } catch (const KalidorError& error) {
    // A bad path in a snapshot is reported with its file and line, which AddItem's own assertion
    // text does not contain.
    EXPECT_EQ(std::string(error.what()),
              "Illegal path: an empty segment\rFile " + temp.Native("path.nst") + ", line 2");
  }
  try {
    tree.LoadFromNst(temp.Internal("missing.nst"), header);
    FAIL();
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File not found\r" + temp.Native("missing.nst"));
  }
}

TEST(MyTreeTest, SortAndSaveWriteTheSnapshotOrder) {
  TMyTree tree;
  TItemInfo item = Folder("Photos\\", Excluded, 0);
  tree.AddItem(File("root.b"));
  tree.AddItem(File("root"));
  tree.AddItem(Folder("Photos\\Z\\"));
  tree.AddItem(File("z.txt", Excluded, 3));
  // Photos already exists because its subfolder Z was made first, so this call only makes it
  // current again. Without it a.txt, b.jpg and notes would be added to Photos\Z\, which is current
  // after z.txt.
  tree.AddItem(item);
  tree.AddItem(File("a.txt", Excluded, 7));
  tree.AddItem(File("b.jpg", Excluded, 482));
  tree.AddItem(File("notes", Excluded, 120));
  tree.AddItem(Folder("Photos\\y\\"));
  tree.AddItem(Folder("Ärger\\"));
  tree.AddItem(Folder("Photos\\Z\\deep\\"));
  tree.Sort();
  TempFolder temp;
  tree.SaveToNst(temp.Internal("out.nst"), "\\home\\ann\\");
  // Each folder's files must follow directly on its own line and before its subfolders, because
  // loading puts a file into the folder of the line above. For the same reason the root files come
  // before the first folder line. Within Photos the names go by extension first: notes has none,
  // then b.jpg, then a.txt. Records without a time are written as 1899.12.30.
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("out.nst"))),
            (std::vector<std::string>{
                "\\home\\ann\\",
                "root\t0\t1899.12.30\t0:0.0",
                "root.b\t0\t1899.12.30\t0:0.0",
                "Ärger\\\t0\t1899.12.30\t0:0.0",
                "Photos\\\t0\t1899.12.30\t0:0.0",
                "notes\t120\t1899.12.30\t0:0.0",
                "b.jpg\t482\t1899.12.30\t0:0.0",
                "a.txt\t7\t1899.12.30\t0:0.0",
                "Photos\\y\\\t0\t1899.12.30\t0:0.0",
                "Photos\\Z\\\t0\t1899.12.30\t0:0.0",
                "z.txt\t3\t1899.12.30\t0:0.0",
                "Photos\\Z\\deep\\\t0\t1899.12.30\t0:0.0",
            }));
  // The header is 10 characters long, so the first 12 bytes show that its line ends with CR LF.
  EXPECT_EQ(ReadFile(temp.Native("out.nst")).substr(0, 12), "\\home\\ann\\\r\n");
}

// A big level of files read from a snapshot, some removed and some added as
// records afterwards, sorts exactly as the plain quicksort sorts its records
// in level order: repeated names, case variants and names outside ASCII keep
// the same arrangement, and every size goes with its name.
TEST(MyTreeTest, ABigLevelOfLoadedFilesSortsAsThePlainQuicksort) {
  // The fixed seed makes the same names come up in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> lines = {"\\data\\", Line("Big\\")};
  std::vector<TItemInfo> expected;  // the level's records in level order
  for (int i = 0; i < 700; ++i) {
    // Every ninth file has the same name to get many equal keys. In the filter below, c >= 0
    // matters where char is signed: bytes of UTF-8 names outside ASCII are negative there, and a
    // bare c < 32 would erase them.
    std::string name = i % 9 == 0 ? "same.txt" : testing::RandomTrickyName(random);
    // Only names a snapshot can hold: no control character, no backslash.
    std::erase_if(name, [](char c) { return (c >= 0 && c < 32) || c == 127 || c == '\\'; });
    if (name == "." || name == "..") name += "x";
    if (name.empty()) name = "empty";
    lines.push_back(Line(name, i));
    expected.push_back(File(name, Excluded, i));
  }
  TempFolder temp;
  temp.WriteFile("in.nst", JoinCrLf(lines));
  TMyTree tree;
  std::string header;
  tree.LoadFromNst(temp.Internal("in.nst"), header);
  // Removed by name: the first file of that name goes.
  std::vector<std::string> removed;
  // The names are gathered before any removal, since each erase shifts the positions behind it.
  // Positions 0 and 450 are both multiples of 9, so same.txt is removed at least twice and takes
  // the first of that name each time.
  for (std::size_t k = 0; k < expected.size(); k += 50) removed.push_back(expected[k].Name);
  for (const std::string& name : removed) {
    tree.RemoveFile("Big\\" + name);
    expected.erase(std::find_if(expected.begin(), expected.end(),
                                [&](const TItemInfo& item) { return item.Name == name; }));
  }
  ASSERT_NE(tree.FindDir("Big\\", nullptr, nullptr), nullptr);
  for (int i = 0; i < 20; ++i) {
    TItemInfo added =
        File(i % 2 == 0 ? "same.txt" : "late " + std::to_string(i), Excluded, 1000 + i);
    // The file goes into the current level, so Big, the last folder read, must still be current
    // after the removals.
    tree.AddItem(added);
    expected.push_back(added);
  }
  std::vector<TItemInfo*> plain;
  // The pointers are taken only now that expected has its final length. A later push_back could
  // move the records and leave the pointers dangling.
  for (TItemInfo& item : expected) plain.push_back(&item);
  // The last argument of the range is the index of the last element, not one past it. Quicksort
  // does not keep equal names in their first order, so their arrangement depends on the very swaps
  // it makes; comparing sizes as well as names shows whether the tree's sort ends in the same one.
  QuickSortRange(plain, 0, static_cast<int>(plain.size()) - 1, detail::NameOf{}, FileNameCompare);

  tree.Sort();
  TTreeList* big = tree.FindDir("Big\\", nullptr, nullptr);
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(big->Items.size(), plain.size());
  for (std::size_t k = 0; k < plain.size(); ++k) {
    EXPECT_EQ(big->Items[k]->Name, plain[k]->Name) << k;
    EXPECT_EQ(big->Items[k]->Size, plain[k]->Size) << k;
  }
}

TEST(MyTreeTest, SaveToNstFailsWhenTheFileCannotBeCreated) {
  TempFolder temp;
  TMyTree tree;
  tree.AddItem(Folder("A\\"));
  try {
    tree.SaveToNst(temp.Internal("no/such/folder/out.nst"), "\\h\\");
    FAIL();
  } catch (const IoError& error) {
    // The missing folder is the fault to name, not the file.
    EXPECT_EQ(std::string(error.what()), "Folder not found\r" + temp.Native("no/such/folder/"));
  }
}

// File lines read from a snapshot behave like added records: found by exact
// name (the first of repeated names first), removed, counted, followed by
// files added later, and given as records by Items and the walk.
TEST(MyTreeTest, LoadedFilesAreLookedUpRemovedAndWalkedLikeAddedOnes) {
  for (int count : {3, 40}) {
    std::vector<std::string> lines = {"\\r\\", Line("top.txt", 1), Line("A\\")};
    std::vector<std::string> expected = {"top.txt 0", "A\\ 0"};
    for (int i = 0; i < count; ++i) {
      lines.push_back(Line("f" + std::to_string(i % 5), i));
    }
    lines.push_back(Line("B\\"));
    lines.push_back(Line("b.txt", 7));
    // A repeated folder line: its files go behind the earlier ones of A.
    lines.push_back(Line("A\\"));
    lines.push_back(Line("late", 99));
    TempFolder temp;
    temp.WriteFile("in.nst", JoinCrLf(lines));
    TMyTree tree;
    std::string header;
    tree.LoadFromNst(temp.Internal("in.nst"), header);

    tree.RemoveFile("A\\f3");  // the first f3 goes
    tree.RemoveFile("A\\F1");  // letter case counts: nothing
    tree.RemoveFile("A\\none");
    tree.RemoveFile("Q\\f1");
    tree.RemoveRootFile("top.txt");
    tree.AddItem(Folder("A\\"));
    tree.AddItem(File("added", ToRight, 5));

    std::vector<std::int64_t> sizes;
    // With 40 files the f3 of size 3 is left out and those of size 8, 13 and so on stay. With 3
    // files there are only f0 to f2, so nothing is skipped, and the removal of f3 had nothing to
    // take.
    bool firstF3 = true;
    for (int i = 0; i < count; ++i) {
      if (i % 5 == 3 && firstF3) {
        firstF3 = false;
        continue;
      }
      sizes.push_back(i);
    }
    sizes.push_back(99);
    sizes.push_back(5);
    TTreeList* a = tree.FindDir("A\\", nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Items.size(), sizes.size()) << count;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const TItemInfo* file = a->Items[i];
      EXPECT_EQ(file->Size, sizes[i]) << count << " " << i;
      EXPECT_FALSE(file->IsDir);
      EXPECT_EQ(file->Children, nullptr);
      // Only the last file, the one added by hand, has ToRight. Files read from a snapshot have
      // Excluded.
      EXPECT_EQ(file->State, i + 1 == sizes.size() ? ToRight : Excluded);
      EXPECT_EQ(file->RSize, 0);
    }
    EXPECT_EQ(a->Items[0]->Name, "f0");
    EXPECT_EQ(a->Items[sizes.size() - 2]->Name, "late");
    std::vector<std::string> walk = Walk(tree);
    // The three extra lines are B, b.txt and the folder A; top.txt was removed. B comes before A
    // because it was made later, and the second line for A did not move A.
    ASSERT_EQ(walk.size(), sizes.size() + 3) << count;
    EXPECT_EQ(walk[0], "B\\ 0");
    EXPECT_EQ(walk[1], "B\\b.txt 0");
    EXPECT_EQ(walk[2], "A\\ 0");
    EXPECT_EQ(walk.back(), "A\\added 4");
    const TMyTree::Totals counted = tree.CountAll();
    const TMyTree::Totals walked = WalkCount(tree);
    EXPECT_EQ(counted.folders, 2);
    EXPECT_EQ(counted.files, walked.files);
    EXPECT_EQ(counted.totalSize, walked.totalSize);
  }
}

// A snapshot's folder lines come depth first, and the tree remembers the
// folders of the path added last; a path that shares only part of a segment,
// a removed folder and a refused path must still come out right.
TEST(MyTreeTest, FolderPathsSharingTheirBeginningFindTheRightFolders) {
  TMyTree tree;
  tree.AddItem(Folder("A\\B\\C\\"));
  tree.AddItem(Folder("A\\BB\\"));  // shares "A\B" but not the segment B
  tree.AddItem(File("in-bb"));
  tree.AddItem(Folder("A\\B\\D\\", ToLeft));
  tree.AddItem(File("in-d"));
  EXPECT_EQ(tree.FindDir("A\\B\\D\\", nullptr, nullptr), tree.CurList);
  tree.RemoveDirIfEmpty("A\\B\\C\\");
  EXPECT_EQ(tree.FindDir("A\\B\\C\\", nullptr, nullptr), nullptr);
  // The first C had state 0 and this one has 4. The 4 in the walk below shows that a new record
  // was made and that nothing of the removed one was used again.
  tree.AddItem(Folder("A\\B\\C\\", ToRight));  // made anew
  tree.AddItem(File("in-c"));
  try {
    tree.AddItem(Folder("A\\B\\C\\\\"));
    ADD_FAILURE() << "an empty segment must fail";
  } catch (const AssertionError& error) {
    EXPECT_EQ(WithoutCheckLine(error.what()), "Illegal path in MyTree.AddItem\rA\\B\\C\\\\");
  }
  try {
    tree.FindDir("A\\B\\C", nullptr, nullptr);
    ADD_FAILURE() << "a path without its closing backslash must fail";
  } catch (const AssertionError& error) {
    EXPECT_EQ(WithoutCheckLine(error.what()), "Illegal path in FindDir\rA\\B\\C");
  }
  // Neither the refused path nor the failed search may move CurList, so this file must join in-c
  // in the folder C.
  tree.AddItem(File("still-c"));
  EXPECT_EQ(Walk(tree),
            (std::vector<std::string>{"A\\ 2", "A\\BB\\ 0", "A\\BB\\in-bb 0", "A\\B\\ 2",
                                      "A\\B\\C\\ 4", "A\\B\\C\\in-c 0", "A\\B\\C\\still-c 0",
                                      "A\\B\\D\\ 3", "A\\B\\D\\in-d 0"}));
  TTreeList* parent = nullptr;
  int index = -1;
  ASSERT_NE(tree.FindDir("A\\B\\C\\", &parent, &index), nullptr);
  EXPECT_EQ(parent, tree.FindDir("A\\B\\", nullptr, nullptr));
  ASSERT_NE(parent, nullptr);
  ASSERT_GE(index, 0);
  ASSERT_LT(static_cast<std::size_t>(index), parent->Items.size());
  EXPECT_EQ(parent->Items[static_cast<std::size_t>(index)]->Name, "C");
  EXPECT_FALSE(tree.IsDirEmpty("A\\B\\C\\"));
  tree.RemoveFile("A\\B\\C\\in-c");
  tree.RemoveFile("A\\B\\C\\still-c");
  EXPECT_TRUE(tree.IsDirEmpty("A\\B\\C\\"));
}

// The counts that CountAll keeps are the walk's, also where a double cannot
// hold every partial sum exactly and where sizes are negative.
TEST(MyTreeTest, CountAllGivesWhatAWalkCounts) {
  const std::int64_t big = std::int64_t{1} << 53;
  // In the first round root adds 4 and c adds 3 before the listed sizes. With {big, 1, 1} the sum
  // goes from 7 to 2^53 + 8 and stays there, as each 1 is rounded away, while the exact total is
  // 2^53 + 9. In the last case a running sum kept as a 64-bit integer would overflow when the 3 is
  // added.
  const std::vector<std::vector<std::int64_t>> cases = {
      {},
      {0, 5, 7},
      {big, 1, 1},  // the walk's sum rounds
      {1, 1, big},
      {-5, 5, -7},
      {std::numeric_limits<std::int64_t>::max(), 3, std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& sizes : cases) {
    TempFolder temp;
    std::vector<std::string> lines = {"\\r\\", Line("root", 4), Line("A\\B\\")};
    for (std::size_t i = 0; i < sizes.size(); ++i)
      lines.push_back(Line("f" + std::to_string(i), sizes[i]));
    temp.WriteFile("in.nst", JoinCrLf(lines));
    TMyTree tree;
    std::string header;
    tree.LoadFromNst(temp.Internal("in.nst"), header);
    tree.AddItem(Folder("C\\"));
    tree.AddItem(File("c", Excluded, 3));
    // Three rounds count the tree as loaded with C added, then after removals alone, then after a
    // further removal and an addition. A count kept from an earlier round would differ from the
    // walk.
    for (int step = 0; step < 3; ++step) {
      TTreeList* current = tree.CurList;
      const TMyTree::Totals counted = tree.CountAll();
      EXPECT_EQ(tree.CurList, current) << "CountAll leaves the walk's state alone";
      const TMyTree::Totals walked = WalkCount(tree);
      EXPECT_EQ(counted.folders, walked.folders);
      EXPECT_EQ(counted.files, walked.files);
      EXPECT_EQ(counted.totalSize, walked.totalSize) << sizes.size() << " step " << step;
      // Change the tree and count again.
      if (step == 0) {
        tree.RemoveFile("A\\B\\f0");
        tree.RemoveRootFile("root");
      } else {
        // The file must go before its folder, because RemoveDirIfEmpty leaves a folder that still
        // holds something.
        tree.RemoveFile("C\\c");
        tree.RemoveDirIfEmpty("C\\");
        tree.AddRootFile(File("r", Excluded, big));
      }
    }
  }
}

// Everything a walk sees of a tree, every field of every record, then the
// counts, then where AddItem puts a file (the level of the last folder
// line read).
std::vector<std::string> Everything(TMyTree& tree) {
  std::vector<std::string> lines;
  for (TItemInfo* item = tree.GetFirst(); item != nullptr; item = tree.GetNext()) {
    const std::string path = item->Children != nullptr ? tree.CurPath : tree.CurPath + item->Name;
    lines.push_back(path + " " + std::to_string(item->Size) + " " + std::to_string(item->RSize) +
                    " " + std::to_string(item->Time) + " " + std::to_string(item->RTime) + " " +
                    std::to_string(item->IsDir) + " " + std::to_string(item->State));
  }
  const TMyTree::Totals totals = tree.CountAll();
  lines.push_back("counts " + std::to_string(totals.folders) + " " + std::to_string(totals.files) +
                  " " + std::to_string(totals.totalSize));
  tree.CurList = tree.Root;
  return lines;
}

// The same after a file is added where the load left CurList.
std::vector<std::string> EverythingAndTheLastFolder(TMyTree& tree) {
  tree.AddItem(File("added-after-the-load"));
  return Everything(tree);
}

// A snapshot with what a join must get right: files of the root, folders
// whose parents have no line of their own, a folder named again later with
// files of its own, the same file name twice in a folder, a folder not
// listed, levels big enough to be indexed, and one folder of many files.
std::vector<std::string> TrickySnapshot() {
  std::vector<std::string> lines = {"\\home\\ann\\", Line("root-1", 1), Line("root-2", 2)};
  for (int top = 0; top < 20; ++top) {
    const std::string folder = "T" + std::to_string(top) + "\\";
    lines.push_back(Line(folder));
    for (int file = 0; file < top % 4; ++file)
      lines.push_back(Line("f" + std::to_string(file), top * 10 + file));
    lines.push_back(Line(folder + "deep\\er\\"));  // "deep" has no line
    lines.push_back(Line("in-deeper", top));
  }
  lines.push_back(Line("T3\\"));  // named again: its files go behind its first ones
  lines.push_back(Line("f0", 7));
  lines.push_back(Line("again", 8));
  lines.push_back(Line("Unlisted\\", -1));
  lines.push_back(Line("Unlisted\\below\\"));
  lines.push_back(Line("Big\\"));
  for (int file = 0; file < 300; ++file) lines.push_back(Line("b" + std::to_string(file), file));
  lines.push_back(Line("Big\\sub\\"));
  lines.push_back(Line("x", 1));
  lines.push_back(Line("x", 2));  // the same name twice
  for (int top = 20; top < 40; ++top) lines.push_back(Line("T" + std::to_string(top) + "\\a\\"));
  lines.push_back(Line("T5\\late\\"));
  lines.push_back(Line("late-file", 5));
  lines.push_back(Line("T1\\deep\\"));  // the last folder line names an early folder
  return lines;
}

// The tree of `fileName` as one reader loads it, and as `parts` readers do.
std::vector<std::string> LoadedWhole(const std::string& fileName) {
  TMyTree tree;
  std::string header;
  tree.LoadFromNst(fileName, header, NstSplitting{0, 0, 1});
  return EverythingAndTheLastFolder(tree);
}

std::vector<std::string> LoadedInParts(const std::string& fileName, std::size_t parts) {
  TMyTree tree;
  std::string header;
  tree.LoadFromNst(fileName, header, NstSplitting{0, 0, parts});
  EXPECT_EQ(header, "\\home\\ann\\");
  return EverythingAndTheLastFolder(tree);
}

// ctest-label threaded: MyTreePartsTest
TEST(MyTreePartsTest, ATreeLoadedInPartsIsTheTreeOfOneReader) {
  TempFolder temp;
  temp.WriteFile("in.nst", JoinCrLf(TrickySnapshot()));
  const std::vector<std::string> whole = LoadedWhole(temp.Internal("in.nst"));
  ASSERT_GT(whole.size(), 400u);
  // Part starts fall everywhere: in the root's files, in the many files of
  // one folder, behind every folder line.
  for (std::size_t parts : {2, 3, 5, 8, 16, 64, 1000}) {
    EXPECT_EQ(LoadedInParts(temp.Internal("in.nst"), parts), whole) << parts << " parts";
  }
}

// Sorting and saving walk the levels of every part.
TEST(MyTreePartsTest, ATreeLoadedInPartsSortsAndSavesAsOneReadersTree) {
  TempFolder temp;
  temp.WriteFile("in.nst", JoinCrLf(TrickySnapshot()));
  std::string header;
  TMyTree whole;
  whole.LoadFromNst(temp.Internal("in.nst"), header, NstSplitting{0, 0, 1});
  whole.Sort();
  whole.SaveToNst(temp.Internal("whole.nst"), header);
  TMyTree parted;
  parted.LoadFromNst(temp.Internal("in.nst"), header, NstSplitting{0, 0, 7});
  parted.Sort();
  parted.SaveToNst(temp.Internal("parts.nst"), header);
  EXPECT_EQ(ReadFile(temp.Native("parts.nst")), ReadFile(temp.Native("whole.nst")));
  // Removals reach into the parts' levels.
  for (TMyTree* tree : {&whole, &parted}) {
    tree->RemoveFile("Big\\b7");
    tree->RemoveFile("T3\\again");
    tree->RemoveFile("T19\\deep\\er\\in-deeper");
    tree->RemoveDirIfEmpty("T19\\deep\\er\\");
    tree->RemoveDirIfEmpty("T39\\a\\");
    tree->RemoveRootFile("root-2");
  }
  EXPECT_EQ(Everything(parted), Everything(whole));
}

// An empty snapshot, one of the root's files alone and one of a single
// folder holding every file: nothing to split at, one part.
TEST(MyTreePartsTest, SnapshotsWithoutPlacesToSplitAreReadWhole) {
  TempFolder temp;
  std::vector<std::string> rootFiles = {"\\home\\ann\\"};
  std::vector<std::string> oneFolder = {"\\home\\ann\\", Line("Only\\")};
  for (int file = 0; file < 2000; ++file) {
    rootFiles.push_back(Line("r" + std::to_string(file), file));
    oneFolder.push_back(Line("o" + std::to_string(file), file));
  }
  std::vector<std::string> hugeBetween = oneFolder;
  hugeBetween.insert(hugeBetween.begin() + 1, Line("Before\\"));
  hugeBetween.push_back(Line("After\\"));
  hugeBetween.push_back(Line("a", 1));
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::size_t treeLines;
  } cases[] = {
      {"header.nst", {"\\home\\ann\\"}, 2},
      {"root-files.nst", rootFiles, 2002},
      {"one-folder.nst", oneFolder, 2003},
      {"huge-between.nst", hugeBetween, 2006},
  };
  for (const auto& c : cases) {
    temp.WriteFile(c.name, JoinCrLf(c.lines));
    const std::vector<std::string> whole = LoadedWhole(temp.Internal(c.name));
    EXPECT_EQ(whole.size(), c.treeLines) << c.name;
    EXPECT_EQ(LoadedInParts(temp.Internal(c.name), 8), whole) << c.name;
  }
}

// A bad line in any part gives the error of one reader, with its line
// number, and the tree keeps the entries read before it, as one reader's.
TEST(MyTreePartsTest, ABadLineInAnyPartIsOneReadersError) {
  TempFolder temp;
  const std::vector<std::string> good = TrickySnapshot();
  struct Case {
    std::size_t line;  // 0-based, the header being line 0
    std::string bad;
    std::string error;
  } cases[] = {
      {5, "f\t12x\t2019.1.3\t0:0.2", "'12x' is not a valid integer value"},
      {good.size() / 2, "T\\\\U\\\t0\t2019.1.3\t0:0.2", "Illegal path: an empty segment"},
      {good.size() - 3, "late\t1\t2019.13.3\t0:0.2",
       "''2019.13.3 0:0.2'' is not a valid date and time"},
      {good.size() - 1, "no tabs here", "can't find \"\t\"\rin line\rno tabs here"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = good;
    lines[c.line] = c.bad;
    temp.WriteFile("bad.nst", JoinCrLf(lines));
    const std::string expected =
        c.error + "\rFile " + temp.Native("bad.nst") + ", line " + std::to_string(c.line + 1);
    TMyTree whole;
    std::string header;
    try {
      whole.LoadFromNst(temp.Internal("bad.nst"), header, NstSplitting{0, 0, 1});
      ADD_FAILURE() << c.bad;
    } catch (const KalidorError& error) {
      EXPECT_EQ(WithoutCheckLine(error.what()), expected);
    }
    for (std::size_t parts : {2, 4, 9, 64}) {
      TMyTree tree;
      try {
        tree.LoadFromNst(temp.Internal("bad.nst"), header, NstSplitting{0, 0, parts});
        ADD_FAILURE() << c.bad << ", " << parts << " parts";
      } catch (const KalidorError& error) {
        EXPECT_EQ(WithoutCheckLine(error.what()), expected) << parts << " parts";
      }
      EXPECT_EQ(Everything(tree), Everything(whole)) << c.bad << ", " << parts << " parts";
    }
  }
}

// A snapshot above the size that is split by default, as the Destination
// snapshot of a big comparison is: the tree is one reader's, and so is the
// error of a bad line near its end.
TEST(MyTreePartsTest, ASnapshotAboveTheSplitSizeIsReadInParts) {
  TempFolder temp;
  std::string text = "\\home\\ann\\\r\n";
  std::int64_t lineCount = 1;
  for (int folder = 0; text.size() < NstSplitting().fromBytes + (1 << 20); ++folder) {
    text +=
        Line("Folder " + std::to_string(folder / 10) + "\\Sub " + std::to_string(folder) + "\\") +
        "\r\n";
    ++lineCount;
    for (int file = 0; file < 12; ++file) {
      text += Line("a file of some length " + std::to_string(file) + ".txt", file) + "\r\n";
      ++lineCount;
    }
  }
  temp.WriteFile("big.nst", text);
  const std::size_t processors = WorkPool::Shared().ComputeThreads() + 1;
  ASSERT_EQ(NstPartCount(text.size(), NstSplitting()),
            processors < 2 ? 1u : std::min<std::size_t>(processors, 4));
  TMyTree whole;
  std::string header;
  whole.LoadFromNst(temp.Internal("big.nst"), header, NstSplitting{0, 0, 1});
  TMyTree parted;
  parted.LoadFromNst(temp.Internal("big.nst"), header);
  EXPECT_EQ(Everything(parted), Everything(whole));
  text += "late\\\t0\t2019.1.3\t0:0\r\n";
  temp.WriteFile("big.nst", text);
  try {
    parted.LoadFromNst(temp.Internal("big.nst"), header);
    ADD_FAILURE() << "a bad last line was read";
  } catch (const KalidorError& error) {
    EXPECT_EQ(WithoutCheckLine(error.what()),
              "can't find \".\"\rin line\rlate\\\t0\t2019.1.3\t0:0\rFile " +
                  temp.Native("big.nst") + ", line " + std::to_string(lineCount + 1));
  }
}

// The example of the synchronization scripts: one visible list, two sides.
TEST(BuildDiffTreeTest, TakesEachSidesRowsAndUnequalFoldersOnlyWithTheirFiles) {
  std::vector<TItemInfo> rows = {
      Folder("Photos\\", Unequal), File("a.jpg", Unequal, 1000),    File("b.jpg", ToRight, 500),
      File("c.jpg", ToLeft, 300),  Folder("Photos\\Old\\", ToLeft), File("x.jpg", ToLeft, 200),
      Folder("Same\\", Unequal),   File("only-dst", ToLeft),        Folder("Same\\In\\", ToRight),
      Folder("Late\\", Unequal),   File("l-dst", ToLeft),           File("l-src", ToRight),
  };
  testing::TestRows shown;
  shown.AddAll(rows);
  const VisibleRows& visible = shown.visible;

  auto source = BuildDiffTree(visible, true);
  EXPECT_EQ(Walk(*source),
            (std::vector<std::string>{"Late\\ 2", "Late\\l-src 4", "Same\\ 2", "Same\\In\\ 4",
                                      "Photos\\ 2", "Photos\\a.jpg 2", "Photos\\b.jpg 4"}));
  auto destination = BuildDiffTree(visible, false);
  EXPECT_EQ(Walk(*destination),
            (std::vector<std::string>{"Late\\ 2", "Late\\l-dst 3", "Same\\ 2", "Same\\only-dst 3",
                                      "Photos\\ 2", "Photos\\a.jpg 2", "Photos\\c.jpg 3",
                                      "Photos\\Old\\ 3", "Photos\\Old\\x.jpg 3"}));
  testing::TestRows none;
  EXPECT_EQ(BuildDiffTree(none.visible, true)->GetFirst(), nullptr);
}

}  // namespace
}  // namespace kalidor
