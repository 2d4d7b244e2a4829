/*
 * Supplies the words that assistive technology reads for the main window's controls and for result
 * rows. NameControls walks a fixed table, sets each control's name and derives its description
 * from the tooltip through OneLine. RowSummary builds on StateWords and serves the grid's
 * accessible cells. Nothing is stored here, so a tooltip changed later doesn't reach the
 * description until NameControls runs again.
 */
#include "ui/accessible_names.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "snapshot/item_info.h"
#include "ui/drop_edit.h"
#include "ui/folder_tree_view.h"
#include "ui/main_window.h"
#include "ui/placed_panel.h"
#include "ui/qt_text.h"
#include "ui/result_grid.h"

namespace kalidor::ui {
namespace {

// A control's name, and its description where it has no hint to give one.
struct ControlName {
  QWidget* control;
  const char* name;
  const char* description = nullptr;
};

}  // namespace

QString OneLine(const QString& hint) {
  QString joined;
  for (const QString& part : hint.split(QLatin1Char('\n'))) {
    // simplified() also collapses tabs and repeated spaces. Blank lines are skipped, which makes
    // line[0] below valid.
    QString line = part.simplified();
    if (line.isEmpty()) continue;
    // A line that starts a new sentence after one without its full stop.
    bool newSentence = !joined.isEmpty() && joined.back().isLetterOrNumber() && line[0].isUpper();
    // "Copies files\nOnly new ones" becomes "Copies files. Only new ones", while "Copies files\nto
    // the right" is joined by a space. A line ending in punctuation gets just a space too.
    if (!joined.isEmpty()) joined += newSentence ? QStringLiteral(". ") : QStringLiteral(" ");
    joined += line;
  }
  return joined;
}

void NameControls(const MainControls& c) {
  // Every pointer listed here is used unchecked below, so all these controls must exist by now.
  const ControlName names[] = {
      {c.pnlLeft, "Source"},
      {c.edPath1, "Source path"},
      {c.bOpenDir1, "Open Source folder"},
      {c.edNst1, "Source snapshot"},
      {c.bLoadNst1, "Load Source snapshot"},
      {c.bClrNst1, "Remove Source snapshot"},
      {c.edExcFile, "Exception file"},
      {c.bOpenExc, "Open exception file"},
      {c.bEditExc, "Edit exception file"},
      {c.bClrExc, "Remove exception file"},
      {c.pnlRight, "Destination"},
      {c.edPath2, "Destination path"},
      {c.bOpenDir2, "Open Destination folder"},
      {c.edNst2, "Destination snapshot"},
      {c.bLoadNst2, "Load Destination snapshot"},
      {c.bClrNst2, "Remove Destination snapshot"},
      {c.chkUseSize, "Use Size"},
      {c.chkUseDate, "Use Date"},
      {c.seTimeShift, "Time shift in hours"},
      {c.ToolBar1, "Filter", "Which kinds of difference the list shows"},
      {c.bToRight, "Show files to copy to the Destination"},
      {c.bNotEqual, "Show files that differ"},
      {c.bToLeft, "Show files only in the Destination"},
      {c.bCompare, "Compare"},
      {c.bViewTree, "Show folder tree"},
      {c.bActions, "Actions"},
      {c.tv1, "Folder tree", "The folders of the list; a double click shows a folder's row"},
      {c.dg1, "Differences", "Each difference: the Source name, its kind, the Destination name"},
      {c.progress, "Progress", "How far the running work has come"},
      {c.bStop, "Stop"},
  };
  for (const ControlName& entry : names) {
    entry.control->setAccessibleName(QString::fromLatin1(entry.name));
    QString hint = entry.control->toolTip();
    // A tooltip wins over the table's description, which is used only when the tooltip is empty.
    // With neither, the description is set to empty.
    entry.control->setAccessibleDescription(hint.isEmpty() && entry.description != nullptr
                                                ? QString::fromLatin1(entry.description)
                                                : OneLine(hint));
  }
}

QString StateWords(std::uint8_t state) {
  switch (state) {
    case ToRight:
      return QStringLiteral("Only in Source");
    case ToLeft:
      return QStringLiteral("Only in Destination");
    case Unequal:
      return QStringLiteral("Different");
    case Equal:
      return QStringLiteral("Equal");
    // Catches every value other than the four above, not one particular state.
    default:
      return QStringLiteral("Excluded");
  }
}

// Expects a row that tests true; the grid cell's text() checks that before calling.
QString RowSummary(const ResultRow& row) {
  QString kind = row.IsDir() ? QStringLiteral("folder ") : QString();
  return StateWords(row.State()) + QStringLiteral(": ") + kind +
         NativePath(std::string(row.Name()));
}

}  // namespace kalidor::ui
