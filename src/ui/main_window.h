// The main window "Kalidor": a thin view over TMain. It shows TMain's fields
// and lists, writes the user's changes back, routes every control's event to
// its handler in the logic, and implements Gui (boxes, dialogs, status line,
// progress, the panels' enabling) with Qt.
//
// Ownership: the window owns its TMain and the grid's model; the model and
// the grid only borrow TMain's visible list and forget it whenever TMain
// clears its results (TMainObserver). The command line is processed once,
// after the window is shown, at its first activation.
//
// Threads: everything on the GUI thread. The long operations (scan, script
// run) run on it too and call ProcessMessages between their steps; the two
// panels are disabled meanwhile, so no second action can start. Closing the
// window meanwhile asks the work to stop (RequestStop of platform/interrupt.h):
// it ends at its next step, nothing half-written stays under its final name,
// and the window closes then. An interrupt signal closes the window as well.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

#include "app/main_state.h"
#include "platform/gui.h"
#include "ui/dialogs.h"
#include "ui/result_model.h"

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QToolButton;
class QTreeView;

namespace kalidor::ui {

enum class ButtonPicture;
class DropEdit;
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
  QWidget* ToolBar1 = nullptr;
  QToolButton* bToRight = nullptr;
  QToolButton* bNotEqual = nullptr;
  QToolButton* bToLeft = nullptr;
  QToolButton* bCompare = nullptr;
  QToolButton* bViewTree = nullptr;
  QToolButton* bActions = nullptr;
  QSplitter* Panel2 = nullptr;
  QTreeView* tv1 = nullptr;
  ResultGrid* dg1 = nullptr;
  QLabel* sb1 = nullptr;
  QProgressBar* progress = nullptr;
  QMenu* pm1 = nullptr;
  QAction* mAddtoExceptions = nullptr;
  QMenu* pmActions = nullptr;
};

class MainWindow : public QMainWindow, public Gui, public TMainObserver {
  Q_OBJECT

 public:
  // `programPath` is the executable (internal form); `args` the command line
  // without the program name and the program's own options.
  MainWindow(const std::string& programPath, std::vector<std::string> args,
             QWidget* parent = nullptr);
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
  void SetDialogAnswerer(DialogAnswerer* answerer) { answerer_ = answerer; }

  // --- Gui -----------------------------------------------------------------
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override;
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ProcessMessages() override;
  void EnablePanels(bool enabled) override;
  void ShowProgress(const WorkProgress& progress) override;
  void ArgumentDone() override;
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
  void BuildSourcePanel();
  void BuildDestinationPanel();
  void BuildLowerArea();
  void BuildGridMenu();
  void BuildActionsMenu();
  void Connect();
  QToolButton* SpeedButton(QWidget* parent, ButtonPicture picture, const char* hint);
  void PlaceHalves();
  void FormResize();
  void FormActivate();
  void ShowFields();
  void QueueFirstActivation();
  // Runs a handler under the application's error handler, then shows the
  // state it left.
  template <typename Handler>
  void Run(Handler handler);
  void NotAvailableYet(const char* what);
  std::vector<std::string> GridSelectionPaths();
  void pm1Popup();
  void Stopped(int signal);
  void CloseWhenIdle();

  std::vector<std::string> args_;
  TMain main_;
  ResultModel model_;
  MainControls controls_;
  DialogAnswerer* answerer_ = nullptr;
  double scale_ = 1.0;
  int busyDepth_ = 0;
  bool activationQueued_ = false;
  bool closeRequested_ = false;
  // The snapshot open dialog keeps the file name of its last use.
  std::string lastNstOpened_;
};

}  // namespace kalidor::ui
