// Where the window and its top panel's two halves stand, from the sizes the
// layout wants and what the screen and the controls allow. GUI-free: plain
// rectangles in pixels, tested without a display.
#pragma once

namespace kalidor {

struct Box {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Box&) const = default;
};

// The frame the window manager adds around the window's client area.
struct Frame {
  int border = 0;    // left, right and bottom
  int titleBar = 0;  // above
};

// The window's first place: the layout's `wanted` box (the frame's top left
// corner, the client area's size), shrunk to the `available` part of its
// screen (without the desktop's panels) and moved so that it fits there with
// its frame; never smaller than the least size (a screen smaller than that
// still shows the window's top left corner).
Box FitWindow(const Box& wanted, const Box& available, int leastWidth, int leastHeight,
              const Frame& frame);

// The top panel's two halves: side by side, the Source half taking half the
// width but each half at least its least width; one above the other, each the
// whole width, when the width holds not both.
struct TopHalves {
  bool stacked = false;
  int sourceWidth = 0;  // side by side: the Source half's width
};
TopHalves PlaceTopHalves(int width, int sourceLeast, int destinationLeast);

}  // namespace kalidor
