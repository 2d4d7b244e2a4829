// The folder tree view's nodes: shape, texts, pictures, the row each node
// carries, selection kept across refills and the depth-first walk.
#include "app/folder_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "test_rows.h"

namespace kalidor {
namespace {

class FolderTreeTest : public ::testing::Test {
 protected:
  ResultRow Add(const std::string& name, bool isDir, TItemState state) {
    return rows.Add(name, isDir, state);
  }
  // The tree as text: one line per node in depth-first order, indented by
  // depth, "text image row-name".
  std::string Shape() const {
    std::string shape;
    for (const TTreeNode* node = tree.First(); node != nullptr; node = tree.Next(node)) {
      int depth = 0;
      for (const TTreeNode* up = node->parent; up != nullptr; up = up->parent) ++depth;
      shape += std::string(2 * depth, ' ') + std::string(node->text) + " " +
               std::to_string(node->image) + " " + std::string(node->row.Name()) + "\n";
    }
    return shape;
  }
  testing::TestRows rows;
  const VisibleRows& visible = rows.visible;
  FolderTree tree;
};

TEST_F(FolderTreeTest, ShapesAndPicturesOfTheCases) {
  struct Row {
    const char* name;
    bool isDir;
    TItemState state;
  };
  struct Case {
    const char* what;
    std::vector<Row> rows;
    const char* shape;
  };
  const Case cases[] = {
      {"folder and subfolder only in Source",
       {{"Photos\\", true, ToRight}, {"Photos\\2010\\", true, ToRight}},
       "Photos 2 Photos\\\n  2010 2 Photos\\2010\\\n"},
      {"parent without a row of its own: made on the way, yellow",
       {{"Data\\Old\\", true, ToLeft}},
       "Data 0 Data\\Old\\\n  Old 1 Data\\Old\\\n"},
      {"case variants are separate folders, so separate nodes",
       {{"Data\\", true, Unequal}, {"DATA\\x\\", true, ToRight}},
       "Data 0 Data\\\nDATA 0 DATA\\x\\\n  x 2 DATA\\x\\\n"},
      {"the same bytes go under the same node",
       {{"Data\\", true, Unequal}, {"Data\\x\\", true, ToLeft}, {"Data\\y\\", true, ToRight}},
       "Data 0 Data\\\n  x 1 Data\\x\\\n  y 2 Data\\y\\\n"},
      {"file rows only: no node", {{"a.txt", false, ToRight}, {"b.txt", false, ToLeft}}, ""},
      {"files between folders are passed over",
       {{"A\\", true, Unequal}, {"f.txt", false, ToRight}, {"A\\Ü\\", true, ToRight}},
       "A 0 A\\\n  Ü 2 A\\Ü\\\n"},
      {"back to a parent, then deeper again: under the nodes made before",
       {{"A\\B\\C\\", true, ToRight}, {"A\\", true, Unequal}, {"A\\B\\D\\", true, ToLeft}},
       "A 0 A\\B\\C\\\n  B 0 A\\B\\C\\\n    C 2 A\\B\\C\\\n    D 1 A\\B\\D\\\n"},
      {"rows sharing fewer and fewer components",
       {{"A\\B\\C\\", true, ToRight}, {"A\\B\\D\\", true, ToRight}, {"A\\E\\", true, ToLeft}},
       "A 0 A\\B\\C\\\n  B 0 A\\B\\C\\\n    C 2 A\\B\\C\\\n    D 2 A\\B\\D\\\n"
       "  E 1 A\\E\\\n"},
      {"names that share bytes but no whole component",
       {{"Ab\\", true, ToRight}, {"A\\x\\", true, ToLeft}},
       "Ab 2 Ab\\\nA 0 A\\x\\\n  x 1 A\\x\\\n"},
      {"a drive-root snapshot",
       {{"C:\\", true, Unequal}, {"C:\\Data\\", true, ToLeft}},
       "C: 0 C:\\\n  Data 1 C:\\Data\\\n"},
  };
  for (const Case& c : cases) {
    rows.clear();
    ResultRow last;
    for (const Row& row : c.rows) {
      const ResultRow added = Add(row.name, row.isDir, row.state);
      if (row.isDir) last = added;
    }
    EXPECT_EQ(tree.FillTree(visible, nullptr), nullptr) << c.what;
    EXPECT_EQ(Shape(), c.shape) << c.what;
    if (last) {
      ASSERT_NE(tree.LastTreeNode(), nullptr) << c.what;
      EXPECT_EQ(tree.LastTreeNode()->row, last) << c.what;
      EXPECT_EQ(tree.LastTreeNode()->SelectedImage(), tree.LastTreeNode()->image + 3) << c.what;
    } else {
      EXPECT_EQ(tree.LastTreeNode(), nullptr) << c.what;
    }
  }
}

// The positions of every folder row of the visible list.
std::vector<std::uint32_t> FolderPositions(const VisibleRows& visible) {
  std::vector<std::uint32_t> folders;
  for (std::size_t at = 0; at < visible.size(); ++at) {
    if (visible[at].IsDir()) folders.push_back(static_cast<std::uint32_t>(at));
  }
  return folders;
}

// The window fills the tree from the filter's folder list: the same nodes as
// from the whole visible list, the same selection kept.
TEST_F(FolderTreeTest, TheFolderListGivesTheSameTreeAsTheVisibleList) {
  Add("lead.txt", false, ToRight);
  Add("A\\B\\C\\", true, ToRight);
  Add("c.txt", false, ToRight);
  Add("A\\", true, Unequal);
  const ResultRow d = Add("A\\B\\D\\", true, ToLeft);
  Add("DATA\\", true, ToRight);
  Add("x.txt", false, Unequal);
  ASSERT_EQ(tree.FillTree(visible, nullptr), nullptr);
  const std::string whole = Shape();
  const TTreeNode* selected = tree.Roots()[0]->children[0]->children[1].get();
  ASSERT_EQ(selected->row, d);
  const std::vector<std::uint32_t> folders{1, 3, 4, 5};
  TTreeNode* again = tree.FillTree(visible, folders, selected);
  EXPECT_EQ(Shape(), whole);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->row, d);
  EXPECT_EQ(tree.LastTreeNode()->row.Name(), "DATA\\");
  EXPECT_EQ(tree.FillTree(visible, std::vector<std::uint32_t>{}, nullptr), nullptr);
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(tree.LastTreeNode(), nullptr);
}

// A big tree is made in stretches on the work pool: the same nodes, order,
// pictures, positions, selection and last node as a fill of one row after
// another, however the stretches fall.
// ctest-label threaded: FolderTreeTest.ABigTreeMadeInStretchesIsTheTreeOfOneRowAfterAnother
// ctest-label threaded: FolderTreeFillTest.AnIllegalRowInABigFillKeepsOnlyTheNodesBeforeIt
TEST_F(FolderTreeTest, ABigTreeMadeInStretchesIsTheTreeOfOneRowAfterAnother) {
  const TItemState states[] = {Unequal, ToLeft, ToRight};
  Add("A\\", true, ToRight);
  for (int root = 0; root < 6000; ++root) {
    const std::string name = "R" + std::to_string(root) + "\\";
    if (root % 5 != 0) Add(name, true, states[root % 3]);  // else made on the way
    for (int sub = 0; sub < root % 7; ++sub) {
      Add(name + "s" + std::to_string(sub) + "\\", true, states[sub % 3]);
      if (sub == 3) Add(name + "s3\\deep\\er\\", true, ToLeft);
      Add("f.txt", false, ToRight);
    }
    // One root holding more folders than a stretch: the splits move past it.
    if (root == 2500) {
      for (int sub = 0; sub < 40000; ++sub)
        Add(name + "big" + std::to_string(sub) + "\\", true, ToRight);
    }
  }
  const ResultRow chosen = Add("R5999\\chosen\\", true, ToLeft);
  Add("A\\again\\", true, ToLeft);  // not next to the first A: a node of its own
  const std::vector<std::uint32_t> folders = FolderPositions(visible);
  ASSERT_GT(folders.size(), 60000u);

  ASSERT_EQ(tree.FillTree(visible, nullptr), nullptr);
  const std::string whole = Shape();
  const TTreeNode* selected = nullptr;
  for (const TTreeNode* n = tree.First(); n != nullptr; n = tree.Next(n)) {
    if (n->row == chosen) selected = n;
  }
  TTreeNode* again = tree.FillTree(visible, folders, selected);
  EXPECT_EQ(Shape(), whole);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->row, chosen);
  EXPECT_EQ(std::string(tree.LastTreeNode()->text), "again");
  std::size_t walked = 0;
  for (const TTreeNode* n = tree.LastTreeNode(); n != nullptr; n = tree.Previous(n)) ++walked;
  EXPECT_EQ(walked, static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')));
}

// An illegal row in an early or a late stretch: the nodes of every row
// before it stay, none of a row after it (nor of a later stretch), as in a
// fill of one row after another.
TEST(FolderTreeFillTest, AnIllegalRowInABigFillKeepsOnlyTheNodesBeforeIt) {
  for (const int brokenAfter : {5000, 40000}) {
    SCOPED_TRACE(brokenAfter);
    testing::TestRows rows;
    for (int root = 0; root < 50000; ++root) {
      rows.Add("R" + std::to_string(root) + "\\", true, ToRight);
      if (root == brokenAfter) rows.Add("broken", true, ToRight);
    }
    FolderTree tree;
    EXPECT_THROW(tree.FillTree(rows.visible, FolderPositions(rows.visible), nullptr),
                 AssertionError);
    const std::string last = "R" + std::to_string(brokenAfter);
    ASSERT_EQ(tree.Roots().size(), static_cast<std::size_t>(brokenAfter) + 1);
    EXPECT_EQ(std::string(tree.Roots().back()->text), last);
    EXPECT_EQ(tree.Roots().back()->index, brokenAfter);
    EXPECT_EQ(std::string(tree.LastTreeNode()->text), last);
  }
}

TEST_F(FolderTreeTest, SelectionIsKeptAcrossRefillsThroughItsRow) {
  const ResultRow a = Add("A\\", true, ToRight);
  const ResultRow b = Add("B\\", true, ToLeft);
  ASSERT_EQ(tree.FillTree(visible, nullptr), nullptr);
  const TTreeNode* selected = tree.Roots()[1].get();
  TTreeNode* again = tree.FillTree(visible, selected);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->row, b);
  EXPECT_EQ(tree.SelectedTreeRow(), b);
  // The row is filtered out, then shown again: with no node selected
  // meanwhile, the remembered row stays.
  rows.ShowOnly({a});
  EXPECT_EQ(tree.FillTree(visible, nullptr), nullptr);
  rows.ShowOnly({a, b});
  again = tree.FillTree(visible, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->row, b);
  tree.Clear();
  EXPECT_TRUE(tree.Empty());
  EXPECT_FALSE(tree.SelectedTreeRow());
  EXPECT_EQ(tree.FillTree(visible, nullptr), nullptr);
}

TEST_F(FolderTreeTest, IllegalPathStopsTheFillAndKeepsTheNodesBefore) {
  struct Case {
    const char* name;
    const char* roots;  // the root nodes left
  };
  const Case cases[] = {{"A", "Z"}, {"\\A\\", "Z"}, {"A\\\\B\\", "ZA"}, {"", "Z"}};
  for (const Case& c : cases) {
    rows.clear();
    Add("Z\\", true, ToRight);
    Add(c.name, true, ToRight);
    Add("Y\\", true, ToRight);
    try {
      tree.FillTree(visible, nullptr);
      ADD_FAILURE() << c.name;
    } catch (const AssertionError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Illegal path\r") + c.name);
    }
    std::string roots;
    for (const auto& root : tree.Roots()) roots += root->text;
    EXPECT_EQ(roots, c.roots) << c.name;
  }
}

TEST_F(FolderTreeTest, DepthFirstWalkBothWays) {
  Add("A\\", true, Unequal);
  Add("A\\B\\", true, Unequal);
  Add("A\\B\\C\\", true, Unequal);
  Add("A\\D\\", true, Unequal);
  Add("E\\", true, Unequal);
  tree.FillTree(visible, nullptr);
  std::string forward;
  // The step from C to D climbs out of B, and the step from D to E climbs out of A. On the way
  // back, E must lead to D, the last descendant of A, and not to A itself.
  for (const TTreeNode* n = tree.First(); n != nullptr; n = tree.Next(n)) forward += n->text;
  EXPECT_EQ(forward, "ABCDE");
  std::string backward;
  for (const TTreeNode* n = tree.LastTreeNode(); n != nullptr; n = tree.Previous(n))
    backward += n->text;
  EXPECT_EQ(backward, "EDCBA");
}

}  // namespace
}  // namespace kalidor
