#include "app/window_layout.h"

#include <algorithm>

#include "app/grid_logic.h"

namespace kalidor {
namespace {

// The place of a length inside [start, start + room): moved in when it sticks out.
int Within(int position, int length, int start, int room) {
  return std::max(start, std::min(position, start + room - length));
}

}  // namespace

Box FitWindow(const Box& wanted, const Box& available, int leastWidth, int leastHeight,
              const Frame& frame) {
  int roomWidth = available.width - 2 * frame.border;
  int roomHeight = available.height - frame.titleBar - frame.border;
  Box box;
  box.width = std::max(std::min(wanted.width, roomWidth), leastWidth);
  box.height = std::max(std::min(wanted.height, roomHeight), leastHeight);
  box.left = Within(wanted.left, box.width + 2 * frame.border, available.left, available.width);
  box.top = Within(wanted.top, box.height + frame.titleBar + frame.border, available.top,
                   available.height);
  return box;
}

TopHalves PlaceTopHalves(int width, int sourceLeast, int destinationLeast) {
  if (width < sourceLeast + destinationLeast) return {true, width};
  int source = std::clamp(SourcePanelWidth(width), sourceLeast, width - destinationLeast);
  return {false, source};
}

}  // namespace kalidor
