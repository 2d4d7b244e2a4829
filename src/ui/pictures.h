// The program's own pictures, drawn once and kept: the five state pictures
// of the grid and the filter buttons, the six folder pictures of the tree,
// the speed buttons' pictures (the desktop theme's icon when it has one,
// else a drawn one) and the program's icon. Each QIcon holds a 1x and a 2x
// picture so that it draws sharp at either scale. GUI thread only.
#pragma once

#include <QIcon>

namespace kalidor::ui {

// The pictures are drawn for a light background, or with `onDark` in
// lighter inks that stay visible on a dark one.

// The picture of a result state (0 blank, 1 black equals sign, 2 red
// not-equal sign, 3 blue arrow left, 4 green arrow right), 15 by 14 pixels.
const QIcon& StateIcon(int state, bool onDark = false);

// A folder of the tree: colour 0 yellow, 1 grey, 2 green; closed or open.
// 16 by 16 pixels.
const QIcon& FolderIcon(int colour, bool open);

// The speed buttons' pictures.
enum class ButtonPicture {
  kOpenFolder,  // scan a folder
  kLoadNst,     // open a snapshot file
  kRemove,      // remove a snapshot or exception file from the analysis
  kOpenExc,     // open or create an exception file
  kEditExc,     // edit the exception file
  kCompare,     // full recompare
  kTree,        // show or hide the folder tree
  kActions,     // the actions menu
};
QIcon ButtonIcon(ButtonPicture picture, bool onDark = false);

// The program's icon (window and desktop file).
QIcon AppIcon();

}  // namespace kalidor::ui
