// The window's first place on screens of every size, and the top panel's
// halves side by side or one above the other.
#include "app/window_layout.h"

#include <gtest/gtest.h>

namespace kalidor {
namespace {

TEST(WindowLayoutTest, TheWindowOpensInsideTheScreen) {
  const Frame frame{4, 30};
  struct Case {
    const char* what;
    Box wanted;
    Box available;
    Box placed;
  };
  const Case cases[] = {
      {"fits as laid out", {208, 180, 1017, 697}, {0, 0, 1920, 1080}, {208, 180, 1017, 697}},
      // 125 %: 1271 x 871 at 260, 225 on a 1280 x 800 screen with a panel of 32 above.
      {"shrunk and moved", {260, 225, 1271, 871}, {0, 32, 1280, 768}, {1, 32, 1271, 734}},
      {"moved only", {1500, 900, 1017, 697}, {0, 0, 1920, 1080}, {895, 349, 1017, 697}},
      {"a second screen to the right",
       {208, 180, 1017, 697},
       {1920, 0, 1280, 1024},
       {1920, 180, 1017, 697}},
      {"smaller than the least size", {208, 180, 1017, 697}, {0, 0, 400, 300}, {0, 0, 626, 400}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitWindow(c.wanted, c.available, 626, 400, frame), c.placed) << c.what;
  }
}

TEST(WindowLayoutTest, TheHalvesStackWhenTheWidthHoldsNotBoth) {
  struct Case {
    int width;
    TopHalves halves;
  };
  // Source needs 200, Destination 480.
  const Case cases[] = {
      {1017, {false, 508}},  // half and half
      {800, {false, 320}},   // the Destination half keeps its 480
      {680, {false, 200}},   // both at their least
      {679, {true, 679}},    // one above the other
      {480, {true, 480}},
  };
  for (const Case& c : cases) {
    TopHalves placed = PlaceTopHalves(c.width, 200, 480);
    EXPECT_EQ(placed.stacked, c.halves.stacked) << c.width;
    EXPECT_EQ(placed.sourceWidth, c.halves.sourceWidth) << c.width;
  }
}

}  // namespace
}  // namespace kalidor
