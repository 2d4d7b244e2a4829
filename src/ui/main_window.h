// The main window "Kalidor": a thin view over TMain. It shows TMain's fields
// and lists, writes the user's changes back, routes every control's event to
// its handler in the logic, and implements Gui (boxes, dialogs, status line,
// progress, the panels' enabling) with Qt.
//
// Ownership: the window owns its TMain, the grid's model, the folder tree's
// nodes and their model; the models and the views only borrow TMain's rows
// and forget them whenever TMain clears its results (TMainObserver). A drag
// out owns its own copy of the paths, so nothing changes them while it runs. The command line is
// processed once, after the window is shown, at its first activation.
//
// Threads: everything on the GUI thread. The long operations (scan, script
// run) run on it too and call ProcessMessages between their steps; the two
// panels are disabled meanwhile, so no second action can start. Closing the
// window meanwhile asks the work to stop (RequestStop of platform/interrupt.h):
// it ends at its next step, nothing half-written stays under its final name,
// and the window closes then. An interrupt signal closes the window as well.
// The Stop button in the status bar and the Escape key stop the work the same
// way but keep the window open, with the status "Stopped". While the work
// runs, each of its stop checks lets the window handle its events (a
// StopPoll), so that work which shows no progress can be stopped too.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/folder_tree.h"
#include "app/main_state.h"
#include "app/program_entry.h"
#include "app/selection_logic.h"
#include "platform/gui.h"
#include "platform/interrupt.h"
#include "ui/dialogs.h"
#include "ui/folder_tree_model.h"
#include "ui/result_model.h"

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSpinBox;
class QSplitter;
class QMimeData;
class QToolButton;

namespace kalidor::ui {

enum class ButtonPicture;
class DropEdit;
class FolderTreeView;
class PlacedPanel;
class ResultGrid;

// The controls by their names in the window's layout; owned by the window.
struct MainControls {
  QWidget* Panel1 = nullptr;
  PlacedPanel* pnlLeft = nullptr;
  PlacedPanel* pnlRight = nullptr;
  QLabel* lbl1 = nullptr;
  DropEdit* edPath1 = nullptr;
  QToolButton* bOpenDir1 = nullptr;
  DropEdit* edNst1 = nullptr;
  QToolButton* bLoadNst1 = nullptr;
  QToolButton* bClrNst1 = nullptr;
  PlacedPanel* Panel7 = nullptr;
  DropEdit* edExcFile = nullptr;
  QToolButton* bOpenExc = nullptr;
  QToolButton* bEditExc = nullptr;
  QToolButton* bClrExc = nullptr;
  QLabel* Label1 = nullptr;
  DropEdit* edPath2 = nullptr;
  QToolButton* bOpenDir2 = nullptr;
  DropEdit* edNst2 = nullptr;
  QToolButton* bLoadNst2 = nullptr;
  QToolButton* bClrNst2 = nullptr;
  PlacedPanel* Panel4 = nullptr;
  QCheckBox* chkUseSize = nullptr;
  QCheckBox* chkUseDate = nullptr;
  // "Shift h": the time shift in hours (TMainFields::timeShift), and its label.
  QLabel* lblTimeShift = nullptr;
  QSpinBox* seTimeShift = nullptr;
  QWidget* ToolBar1 = nullptr;
  QToolButton* bToRight = nullptr;
  QToolButton* bNotEqual = nullptr;
  QToolButton* bToLeft = nullptr;
  QToolButton* bCompare = nullptr;
  QToolButton* bViewTree = nullptr;
  QToolButton* bActions = nullptr;
  QSplitter* Panel2 = nullptr;
  FolderTreeView* tv1 = nullptr;
  ResultGrid* dg1 = nullptr;
  QLabel* sb1 = nullptr;
  QProgressBar* progress = nullptr;
  // Beside the progress bar while long work runs: stops it, as Escape does.
  QPushButton* bStop = nullptr;
  QMenu* pm1 = nullptr;
  QAction* mOpen = nullptr;
  QAction* mCopy = nullptr;
  QAction* mCopyName = nullptr;
  QAction* mAddtoExceptions = nullptr;
  QAction* mExpand = nullptr;
  QAction* mCollapse = nullptr;
  QAction* mFind = nullptr;
  QMenu* pmActions = nullptr;
};

class MainWindow : public QMainWindow, public Gui, public TMainObserver {
  Q_OBJECT

 public:
  // `programPath` is the executable (internal form); `args` the command line
  // without the program name and the program's own options, which are in
  // `start`.
  MainWindow(const std::string& programPath, std::vector<std::string> args,
             const StartOptions& start = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  TMain& state() { return main_; }
  const MainControls& controls() const { return controls_; }
  ResultModel& model() { return model_; }
  // The size factor of the layout: the screen's logical resolution against
  // 120 pixels per inch, or the desktop font against the layout's font when
  // that is larger.
  double scale() const { return scale_; }
  int Scaled(int pixels) const;
  // Whether long work runs (the panels are disabled).
  bool Busy() const { return busyDepth_ > 0; }

  // Test hook: boxes and dialogs are answered by `answerer` while it is set
  // (borrowed; null shows them again).
  void SetDialogAnswerer(DialogAnswerer* answerer) {
    dialogs_ = answerer != nullptr ? answerer : &shownDialogs_;
  }
  // Test hook: how often the stop checks of long work let the window handle
  // its events (0: at every check).
  void SetStopPollIntervalForTests(std::uint32_t ms) { stopPollMs_ = ms; }
  // Test hook: a drag out hands its data to `hook` instead of running (an
  // empty function runs real drags again).
  void SetDragHook(std::function<void(const QMimeData&)> hook) { dragHook_ = std::move(hook); }

  // The folder tree view's nodes and model.
  const FolderTree& tree() const { return tree_; }
  FolderTreeModel& treeModel() { return treeModel_; }

  // --- The folder tree view, the selection commands and find ----------------
  void bViewTreeClick();
  void FillTree();
  void tv1DblClick();
  void mExpandClick();
  void mCollapseClick();
  void mOpenClick();
  void mCopyClick();
  void mCopyNameClick();
  void FindItem(bool Ask, bool Forward);

  // --- Gui -----------------------------------------------------------------
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override;
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ProcessMessages() override;
  void EnablePanels(bool enabled) override;
  void ShowProgress(const WorkProgress& progress) override;
  void ArgumentDone() override;
  FrontEndPolicy Policy() const override { return {.hasWindow = true, .stopsAtError = false}; }
  void SetClipboardText(const std::string& text) override;
  void Beep() override;
  std::optional<std::string> SelectFolder(const std::string& title,
                                          const std::string& startFolder) override;
  std::optional<std::string> OpenFileDialog(const FileDialogSpec& spec) override;
  std::optional<std::string> SaveFileDialog(const FileDialogSpec& spec) override;
  void OpenWithDefaultApp(const std::string& path) override;
  void CloseMainWindow() override;

  // --- TMainObserver -------------------------------------------------------
  void ResultsClearing() override;
  void VisibleListChanged() override;
  void FieldsChanged() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The controls that both sides' panels have, by their places in
  // MainControls: one table for each side, which the building and the
  // connecting of both sides read.
  struct SideControls {
    bool isSource;
    PlacedPanel* MainControls::*panel;
    QLabel* MainControls::*label;
    DropEdit* MainControls::*path;
    QToolButton* MainControls::*openDir;
    DropEdit* MainControls::*nst;
    QToolButton* MainControls::*loadNst;
    QToolButton* MainControls::*clearNst;
    PlacedPanel* MainControls::*lower;
  };
  static const SideControls kSourceSide;
  static const SideControls kDestinationSide;

  void BuildSide(const SideControls& side, const char* label, const char* pathHint);
  void ConnectSide(const SideControls& side);
  void BuildSourcePanel();
  void BuildDestinationPanel();
  void BuildTimeShift();
  void BuildLowerArea();
  void BuildGridMenu();
  void BuildActionsMenu();
  void Connect();
  void BuildKeyboard();
  bool PressedByEnter(QObject* watched, QEvent* event);
  QToolButton* SpeedButton(QWidget* parent, ButtonPicture picture, const char* hint);
  void ApplyColours();
  void PlaceOnScreen();
  QSize LeastSize() const;
  void PlaceHalves();
  void FormResize();
  void FormActivate();
  void ShowFields();
  void QueueFirstActivation();
  // Runs a handler under the application's error handler, then shows the
  // state it left.
  template <typename Handler>
  void Run(Handler handler);
  // The grid's selected range (the current row when nothing is selected),
  // as grid rows from 1.
  std::pair<int, int> GridRange() const;
  const TTreeNode* SelectedNode() const;
  // GetCurSelection, with the tree's focus as it was when the command was given.
  std::vector<std::string> Selection(bool treeFocused, bool WithToLeft, bool RelativePaths) const;
  PopupStates CurrentPopupStates(bool treeFocused) const;
  void pm1Popup();
  // Adds the shortcut `keys` to the grid and the tree: it runs `command`
  // when the popup's rules enable the item now.
  void AddShortcut(const QKeySequence& keys, bool PopupStates::*enabled,
                   void (MainWindow::*command)());
  // The grid row of visible row `index` becomes the current row, shown as the top row.
  void ShowGridRowAtTop(std::size_t index);
  void GridDoubleClick(int gridRow);
  void DragOut(const std::vector<std::string>& paths, QWidget* source);
  std::unique_ptr<QMimeData> FileListMime(const std::vector<std::string>& paths) const;
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& value);
  void Stopped(int signal);
  void CloseWhenIdle();
  // The Stop button or the Escape key while long work runs.
  void StopClicked();
  void ShowBusy(bool busy);

  std::vector<std::string> args_;
  TMain main_;
  ResultModel model_;
  FolderTree tree_;
  FolderTreeModel treeModel_;
  MainControls controls_;
  // Every box and dialog goes to `dialogs_`: the shown ones, or a test's.
  ShownDialogs shownDialogs_;
  DialogAnswerer* dialogs_ = &shownDialogs_;
  double scale_ = 1.0;
  int busyDepth_ = 0;
  bool activationQueued_ = false;
  bool closeRequested_ = false;
  bool treeSized_ = false;  // the tree has had its first width
  // The user asked the running work to stop (Stop, Escape); the window stays.
  bool stopAsked_ = false;
  QShortcut* stopKey_ = nullptr;
  // While long work runs: its stop checks handle the window's events.
  std::unique_ptr<StopPoll> stopPoll_;
  std::uint32_t stopPollMs_;
  std::function<void(const QMimeData&)> dragHook_;
  bool dragRunning_ = false;
  // Whether the tree had the focus when the command was given (the popup
  // opened, a shortcut was pressed; false for the grid's double click): the
  // command works on that control's selection.
  bool popupTreeFocused_ = false;
  // The picture buttons with their pictures, drawn again for a new palette.
  std::vector<std::pair<QToolButton*, ButtonPicture>> speedButtons_;
  // The snapshot open dialog keeps the file name of its last use.
  std::string lastNstOpened_;
};

}  // namespace kalidor::ui
