// What a screen reader says about the window: every control's accessible
// name (short, telling, in one table) and description (its hint as one line),
// and the words that read a result row of the grid.
//
// Picture buttons, edits and filter buttons show no text of their own, so
// without names they read as empty buttons and fields. The filter buttons are
// checkable: their name says which kind of row they show, and the button's
// checked state (which Qt exposes and announces on every change) says
// whether that kind is shown now. GUI thread only.
#pragma once

#include <QString>
#include <cstdint>

namespace kalidor {
class ResultRow;
}

namespace kalidor::ui {

struct MainControls;

// Gives every control of `controls` its accessible name from the table, and
// its hint (tooltip) as its accessible description. Call once the controls
// and their tooltips exist.
void NameControls(const MainControls& controls);

// The hint as one line: its line breaks become spaces, or a full stop where
// a new sentence starts after one without its own.
QString OneLine(const QString& hint);

// The word for a row's state: "Only in Source", "Only in Destination",
// "Different", "Equal" or "Excluded".
QString StateWords(std::uint8_t state);

// A result row as read aloud: its state, "folder" for a folder row, and the
// name it shows ("Different: f.txt", "Only in Source: folder B/").
QString RowSummary(const ResultRow& row);

}  // namespace kalidor::ui
