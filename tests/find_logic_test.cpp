// Find's capitals and its order in the tree and in the grid.
#include "app/find_logic.h"

#include <gtest/gtest.h>

#include "test_rows.h"

namespace kalidor {
namespace {

TEST(FindLogicTest, CapitalsBeyondAToZ) {
  struct Case {
    const char* text;
    const char* capitals;
  };
  const Case cases[] = {{"photos", "PHOTOS"},
                        {"straße", "STRASSE"},
                        {"été", "ÉTÉ"},
                        {"αβγ", "ΑΒΓ"},
                        {"Ünïcödé 2010", "ÜNÏCÖDÉ 2010"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(FindCapitals(c.text), c.capitals) << c.text;
  EXPECT_TRUE(ContainsCapitals("PHOTOS", FindCapitals("photo")));
  EXPECT_TRUE(ContainsCapitals("Straße", FindCapitals("STRASSE")));
  EXPECT_TRUE(ContainsCapitals("Σοφία.txt", FindCapitals("σοφ")));
  EXPECT_FALSE(ContainsCapitals("Photos", FindCapitals("fotos")));
}

class FindOrderTest : public ::testing::Test {
 protected:
  void Add(const std::string& name, bool isDir) { rows.Add(name, isDir, Unequal); }
  testing::TestRows rows;
  const VisibleRows& visible = rows.visible;
};

TEST_F(FindOrderTest, GridWrapsAndTriesTheCurrentRowLast) {
  Add("Photos\\", true);        // visible 0, grid row 1
  Add("x2010.txt", false);      // 1
  Add("Photos\\2010\\", true);  // 2
  Add("a.jpg", false);          // 3
  Add("PHOTOS.TXT", false);     // 4
  struct Case {
    const char* text;
    int gridRow;
    bool forward;
    int found;
  };
  const Case cases[] = {
      {"photo", 1, true, 2},  // the entry after the current one first
      {"photo", 3, true, 4},
      {"photo", 5, true, 0},   // the last row current: on at the first
      {"photo", 1, false, 4},  // backward from the first: on at the last
      {"photo", 5, false, 2},
      {"a.jpg", 4, true, 3},  // the only match is current: found again
      {"a.jpg", 4, false, 3},
      {"photos/2010", 1, true, 2},  // folder rows are searched as shown: native
      {"2010/", 1, true, 2},        // not the file rows, only their bare names
      {"nothing", 2, true, -1},
      {"photo", 0, true, 2},  // no current row: starts at the first row
      {"photo", 9, false, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindInGrid(visible, c.gridRow, FindCapitals(c.text), c.forward), c.found)
        << c.text << " " << c.gridRow << " " << c.forward;
  }
}

TEST_F(FindOrderTest, TreeWrapsAndTriesTheStartLast) {
  Add("Alpha\\", true);
  Add("Alpha\\Beta\\", true);
  Add("Alpha\\Beta\\Gamma\\", true);
  Add("Delta\\", true);
  Add("Delta\\Beta2\\", true);
  FolderTree tree;
  tree.FillTree(visible, nullptr);
  const TTreeNode* alpha = tree.First();
  const TTreeNode* beta = tree.Next(alpha);
  const TTreeNode* gamma = tree.Next(beta);
  const TTreeNode* delta = tree.Next(gamma);
  const TTreeNode* beta2 = tree.Next(delta);
  struct Case {
    const char* text;
    const TTreeNode* selected;
    bool forward;
    const TTreeNode* found;
  };
  const Case cases[] = {
      {"beta", alpha, true, beta},
      {"beta", beta, true, beta2},
      {"beta", beta2, true, beta},   // wraps to the first node
      {"beta", beta, false, beta2},  // backward from beta: over the first to the last
      {"beta", beta2, false, beta},
      {"alpha", nullptr, true, alpha},  // no node selected: the first node is tried last
      {"a", nullptr, true, beta},       // ... and the second one first
      {"gamma", gamma, true, gamma},    // the only match, selected: found again
      {"gamma", gamma, false, gamma},
      {"zeta", delta, true, nullptr},
      {"zeta", delta, false, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindInTree(tree, c.selected, FindCapitals(c.text), c.forward), c.found)
        << c.text << " " << c.forward;
  }
}

}  // namespace
}  // namespace kalidor
