#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/command_line.h"
#include "app/file_list_forms.h"
#include "app/find_logic.h"
#include "app/grid_logic.h"
#include "app/pickers.h"
#include "app/selection_logic.h"
#include "app/window_layout.h"
#include "compare/time_shift.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "ui/about_box.h"
#include "ui/accessible_names.h"
#include "ui/drop_edit.h"
#include "ui/folder_tree_view.h"
#include "ui/pictures.h"
#include "ui/placed_panel.h"
#include "ui/qt_text.h"
#include "ui/result_grid.h"
#include "ui/window_colours.h"

namespace kalidor::ui {
namespace {

using Anchor = PlacedPanel::Anchor;

// The layout's sizes (pixels of a 120 pixels-per-inch screen).
constexpr int kDesignDpi = 120;
constexpr int kDesignFontHeight = 16;  // line height of the layout's 14-pixel font
constexpr int kWindowWidth = 1017;
constexpr int kWindowHeight = 697;
constexpr int kWindowLeft = 208;
constexpr int kWindowTop = 180;
constexpr int kMinWidth = 626;
constexpr int kMinHeight = 210;
constexpr int kTopPanelHeight = 113;
constexpr int kHalfWidth = 505;
constexpr int kBottomPanelHeight = 48;
constexpr int kTreeWidth = 257;
constexpr int kSplitterKeep = 50;
constexpr int kStatusHeight = 19;
constexpr int kLeastGridHeight = 60;  // header and two rows
constexpr int kFilterButton = 24;
constexpr int kFilterGap = 4;
constexpr int kProgressSteps = 1000;
// Room kept for the window manager's frame when the window is first placed.
constexpr int kFrameBorder = 4;
constexpr int kTitleBar = 32;
constexpr int kSignalPollMs = 200;         // how soon an interrupt signal closes an idle window
constexpr std::uint32_t kStopPollMs = 50;  // how often long work lets the window handle events

void SetBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, colour);
  widget->setPalette(palette);
}

void SetEditText(DropEdit* edit, const QString& text) {
  if (edit->text() == text) return;
  edit->setText(text);
  edit->setCursorPosition(0);
}

}  // namespace

MainWindow::MainWindow(const std::string& programPath, std::vector<std::string> args,
                       const StartOptions& start, QWidget* parent)
    : QMainWindow(parent),
      args_(std::move(args)),
      main_(*this, programPath),
      model_(main_.VisibleList),
      treeModel_(tree_),
      shownDialogs_(this),
      stopPollMs_(kStopPollMs) {
  setWindowTitle(QStringLiteral("Kalidor"));
  setWindowIcon(AppIcon());
  double byScreen = logicalDpiY() / static_cast<double>(kDesignDpi);
  double byFont = fontMetrics().height() / static_cast<double>(kDesignFontHeight);
  scale_ = std::max(byScreen, byFont);
  BuildSourcePanel();
  BuildDestinationPanel();
  BuildLowerArea();
  BuildGridMenu();
  BuildActionsMenu();
  Connect();
  BuildKeyboard();
  NameControls(controls_);
  ApplyColours();
  PlaceOnScreen();
  main_.SetObserver(this);
  ApplyStartOptions(start, main_);
  ShowFields();
  FormResize();
  // Long work sees a stop at its next step; an idle window looks for one here.
  auto* stopPoll = new QTimer(this);
  connect(stopPoll, &QTimer::timeout, this, [this] {
    if (StopRequested() && !Busy()) close();
  });
  stopPoll->start(kSignalPollMs);
}

MainWindow::~MainWindow() {
  main_.SetObserver(nullptr);
  // The views go before the state whose rows they show.
  delete takeCentralWidget();
}

// The colours and pictures of the palette the window is shown in, again
// whenever the palette changes (a switch to a dark theme).
void MainWindow::ApplyColours() {
  MainControls& c = controls_;
  WindowColours colours = ColoursFor(palette());
  SetBackground(c.edNst1, colours.inactiveCaption);
  SetBackground(c.edPath2, colours.inactiveCaption);
  SetBackground(c.edExcFile, colours.exceptionEdit);
  for (auto [button, state] : {std::pair{c.bToRight, ToRight}, std::pair{c.bNotEqual, Unequal},
                               std::pair{c.bToLeft, ToLeft}}) {
    button->setIcon(StateIcon(state, colours.dark));
  }
  for (auto& [button, picture] : speedButtons_) button->setIcon(ButtonIcon(picture, colours.dark));
  model_.SetColours(colours);
  c.dg1->viewport()->update();
}

int MainWindow::Scaled(int pixels) const { return static_cast<int>(std::lround(pixels * scale_)); }

QToolButton* MainWindow::SpeedButton(QWidget* parent, ButtonPicture picture, const char* hint) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  speedButtons_.emplace_back(button, picture);
  button->setIconSize(QSize(Scaled(16), Scaled(16)));
  button->setToolTip(Lines(hint));
  // Tab reaches it; a click leaves the focus where it was (in the grid or
  // the tree, whose selection the command may need).
  button->setFocusPolicy(Qt::TabFocus);
  button->installEventFilter(this);
  return button;
}

const MainWindow::SideControls MainWindow::kSourceSide = {true,
                                                          &MainControls::pnlLeft,
                                                          &MainControls::lbl1,
                                                          &MainControls::edPath1,
                                                          &MainControls::bOpenDir1,
                                                          &MainControls::edNst1,
                                                          &MainControls::bLoadNst1,
                                                          &MainControls::bClrNst1,
                                                          &MainControls::Panel7};
const MainWindow::SideControls MainWindow::kDestinationSide = {false,
                                                               &MainControls::pnlRight,
                                                               &MainControls::Label1,
                                                               &MainControls::edPath2,
                                                               &MainControls::bOpenDir2,
                                                               &MainControls::edNst2,
                                                               &MainControls::bLoadNst2,
                                                               &MainControls::bClrNst2,
                                                               &MainControls::Panel4};

// One side's panel, laid out alike on both sides: the path with its label
// and folder button, the snapshot's name with its buttons, and the lower
// panel for the side's own controls, which the caller fills.
void MainWindow::BuildSide(const SideControls& side, const char* label, const char* pathHint) {
  MainControls& c = controls_;
  auto* panel = c.*side.panel = new PlacedPanel(kHalfWidth, c.Panel1);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->SetScale(scale_);
  QLabel* caption = c.*side.label = new QLabel(QString::fromUtf8(label), panel);
  panel->Place(caption, {8, 10, 0, 0});
  DropEdit* path = c.*side.path = new DropEdit(panel);
  caption->setBuddy(path);
  path->setToolTip(Lines(pathHint));
  panel->Place(path, {64, 8, 398, 22}, Anchor::kStretch, caption);
  c.*side.openDir = SpeedButton(panel, ButtonPicture::kOpenFolder,
                                "Open folder to scan, \r\ncreate and save NST-file");
  panel->Place(c.*side.openDir, {463, 6, 28, 24}, Anchor::kRight);
  c.*side.nst = new DropEdit(panel);
  (c.*side.nst)->setToolTip(QStringLiteral("nst file name"));
  panel->Place(c.*side.nst, {10, 37, 420, 22}, Anchor::kStretch);
  c.*side.loadNst = SpeedButton(panel, ButtonPicture::kLoadNst,
                                "Open NST-file from disk \r\nand make it current");
  panel->Place(c.*side.loadNst, {434, 36, 28, 24}, Anchor::kRight);
  c.*side.clearNst = SpeedButton(panel, ButtonPicture::kRemove, "Remove NST file\r\nfrom analysis");
  panel->Place(c.*side.clearNst, {463, 36, 28, 24}, Anchor::kRight);
  PlacedPanel* lower = c.*side.lower = new PlacedPanel(kHalfWidth - 2, panel);
  lower->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lower->SetScale(scale_);
  panel->Place(lower,
               {1, kTopPanelHeight - kBottomPanelHeight - 1, kHalfWidth - 2, kBottomPanelHeight},
               Anchor::kStretch);
}

void MainWindow::BuildSourcePanel() {
  MainControls& c = controls_;
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(central);
  c.Panel1 = new QWidget(central);
  c.Panel1->setFixedHeight(Scaled(kTopPanelHeight));
  c.Panel1->installEventFilter(this);
  column->addWidget(c.Panel1);

  BuildSide(kSourceSide, "&Src path", "Source path.\r\nCan contain several folders");
  c.edExcFile = new DropEdit(c.Panel7);
  c.edExcFile->setToolTip(QStringLiteral("exception file name"));
  c.Panel7->Place(c.edExcFile, {8, 13, 390, 22}, Anchor::kStretch);
  c.bOpenExc =
      SpeedButton(c.Panel7, ButtonPicture::kOpenExc, "Open/create exception file from disk");
  c.Panel7->Place(c.bOpenExc, {403, 12, 28, 24}, Anchor::kRight);
  c.bEditExc =
      SpeedButton(c.Panel7, ButtonPicture::kEditExc, "Edit exception file \r\nby external editor");
  c.Panel7->Place(c.bEditExc, {432, 12, 28, 24}, Anchor::kRight);
  c.bClrExc =
      SpeedButton(c.Panel7, ButtonPicture::kRemove, "Remove exception file\r\nfrom analysis");
  c.Panel7->Place(c.bClrExc, {461, 12, 28, 24}, Anchor::kRight);
}

void MainWindow::BuildDestinationPanel() {
  MainControls& c = controls_;
  BuildSide(kDestinationSide, "&Dst path", "Destination path.\r\nCan contain several folders");
  c.chkUseSize = new QCheckBox(QStringLiteral("Use S&ize"), c.Panel4);
  c.chkUseSize->setToolTip(QStringLiteral("Consider size when comparing files"));
  c.chkUseDate = new QCheckBox(QStringLiteral("Use D&ate"), c.Panel4);
  c.chkUseDate->setToolTip(QStringLiteral("consider date/time when comparing files"));
  // The controls behind the check boxes move right as far as a larger font
  // widens them, so nothing is cut off or covered.
  int boxes = std::max(c.chkUseSize->sizeHint().width(), c.chkUseDate->sizeHint().width());
  for (QCheckBox* box : {c.chkUseSize, c.chkUseDate}) box->setMinimumWidth(boxes);
  c.Panel4->Place(c.chkUseSize, {8, 5, 89, 17});
  c.Panel4->Place(c.chkUseDate, {8, 25, 89, 17});

  c.ToolBar1 = new QWidget(c.Panel4);
  auto* tools = new QHBoxLayout(c.ToolBar1);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(Scaled(kFilterGap));
  for (auto [button, state] : {std::pair{&c.bToRight, ToRight}, std::pair{&c.bNotEqual, Unequal},
                               std::pair{&c.bToLeft, ToLeft}}) {
    *button = new QToolButton(c.ToolBar1);
    (*button)->setCheckable(true);
    (*button)->setChecked(true);
    (*button)->setAutoRaise(true);
    (*button)->setIconSize(QSize(Scaled(15), Scaled(14)));
    (*button)->setFixedSize(Scaled(kFilterButton), Scaled(kFilterButton));
    (*button)->setToolTip(QStringLiteral("Filter buttons"));
    (*button)->setFocusPolicy(Qt::TabFocus);
    (*button)->installEventFilter(this);
    tools->addWidget(*button);
  }
  int toolsWidth = 3 * kFilterButton + 2 * kFilterGap;
  c.ToolBar1->setMinimumWidth(Scaled(toolsWidth));
  c.Panel4->Place(c.ToolBar1, {98, 11, toolsWidth, kFilterButton}, Anchor::kLeft, c.chkUseDate);

  c.bCompare = SpeedButton(
      c.Panel4, ButtonPicture::kCompare,
      "Full recompare\r\nCompares names, and sizes and times as Use Size and Use Date say");
  c.bCompare->setText(QStringLiteral("&Compare"));
  c.bCompare->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  c.bCompare->setMinimumWidth(c.bCompare->sizeHint().width());
  c.Panel4->Place(c.bCompare, {187, 6, 107, 35}, Anchor::kLeft, c.ToolBar1);
  c.bViewTree = SpeedButton(c.Panel4, ButtonPicture::kTree, "Show/Hide Tree");
  c.bViewTree->setCheckable(true);
  c.Panel4->Place(c.bViewTree, {302, 6, 35, 35}, Anchor::kLeft, c.bCompare);
  c.bActions = SpeedButton(c.Panel4, ButtonPicture::kActions, "Actions");
  c.Panel4->Place(c.bActions, {350, 6, 55, 35}, Anchor::kLeft, c.bViewTree);
  BuildTimeShift();
}

// "Shift h" and its spin box below it, in the free place behind the Actions
// button (too narrow for the two side by side); the spin box takes its own
// width, which holds "-14".
void MainWindow::BuildTimeShift() {
  MainControls& c = controls_;
  const QString hint = QStringLiteral(
      "Count files whose times differ by exactly this many hours as equal (computers in "
      "different time zones)");
  c.lblTimeShift = new QLabel(QStringLiteral("Shift &h"), c.Panel4);
  c.lblTimeShift->setToolTip(hint);
  c.Panel4->Place(c.lblTimeShift, {414, 2, 0, 0}, Anchor::kLeft, c.bActions);
  c.seTimeShift = new QSpinBox(c.Panel4);
  c.seTimeShift->setRange(-kMaxTimeShiftHours, kMaxTimeShiftHours);
  c.seTimeShift->setToolTip(hint);
  // A typed value counts once it is complete (Enter, or the focus leaves),
  // not at each of its digits; each step of the arrows counts at once.
  c.seTimeShift->setKeyboardTracking(false);
  c.lblTimeShift->setBuddy(c.seTimeShift);
  c.Panel4->Place(c.seTimeShift, {414, 21, 0, 22}, Anchor::kLeft, c.bActions);
}

void MainWindow::BuildLowerArea() {
  MainControls& c = controls_;
  c.Panel2 = new QSplitter(Qt::Horizontal, centralWidget());
  c.Panel2->setChildrenCollapsible(false);
  c.Panel2->setOpaqueResize(true);
  centralWidget()->layout()->addWidget(c.Panel2);
  c.tv1 = new FolderTreeView(c.Panel2);
  c.tv1->setModel(&treeModel_);
  c.tv1->setIconSize(QSize(Scaled(16), Scaled(16)));
  c.tv1->setIndentation(Scaled(19));
  c.tv1->setMinimumWidth(Scaled(kSplitterKeep));
  c.tv1->hide();
  c.dg1 = new ResultGrid(main_, model_, c.Panel2);
  c.dg1->SetScale(scale_);
  c.dg1->setMinimumWidth(Scaled(kSplitterKeep));
  c.dg1->setContextMenuPolicy(Qt::CustomContextMenu);
  c.Panel2->addWidget(c.tv1);
  c.Panel2->addWidget(c.dg1);
  c.Panel2->setStretchFactor(1, 1);

  c.sb1 = new QLabel(statusBar());
  c.sb1->setMinimumHeight(Scaled(kStatusHeight));
  c.sb1->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(c.sb1, 1);
  c.progress = new QProgressBar(statusBar());
  c.progress->setMaximumWidth(Scaled(200));
  c.progress->setMaximumHeight(Scaled(kStatusHeight) - 2);
  c.progress->setTextVisible(false);
  c.progress->hide();
  statusBar()->addPermanentWidget(c.progress);
  c.bStop = new QPushButton(QStringLiteral("Stop"), statusBar());
  c.bStop->setToolTip(QStringLiteral("Stop the running work (Esc)"));
  c.bStop->setMaximumHeight(Scaled(kStatusHeight) + 4);
  c.bStop->hide();
  statusBar()->addPermanentWidget(c.bStop);
  connect(c.bStop, &QPushButton::clicked, this, [this] { StopClicked(); });
  // The status bar stays enabled while the panels wait, and the key works
  // wherever the focus is.
  stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  stopKey_->setContext(Qt::WindowShortcut);
  stopKey_->setEnabled(false);
  connect(stopKey_, &QShortcut::activated, this, [this] { StopClicked(); });
}

void MainWindow::BuildGridMenu() {
  MainControls& c = controls_;
  c.pm1 = new QMenu(this);
  c.pm1->setToolTipsVisible(true);
  struct Item {
    const char* caption;
    QKeySequence shortcut;
  };
  const Item items[] = {{"Open", QKeySequence(Qt::Key_F4)},
                        {"-", {}},
                        {"Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
                        {"Copy Name", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C)},
                        {"-", {}},
                        {"Add to Exceptions", {}},
                        {"-", {}},
                        {"Expand", {}},
                        {"Collapse", {}},
                        {"-", {}},
                        {"Find...", QKeySequence(Qt::CTRL | Qt::Key_F)}};
  std::vector<QAction*> actions;
  for (const Item& item : items) {
    if (QLatin1String(item.caption) == QLatin1String("-")) {
      c.pm1->addSeparator();
      continue;
    }
    QAction* action = c.pm1->addAction(QLatin1String(item.caption));
    // The keys work through the shortcuts of the grid and the tree (below);
    // in the menu they are only shown.
    action->setShortcut(item.shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
    actions.push_back(action);
  }
  c.mOpen = actions[0];
  c.mCopy = actions[1];
  c.mCopyName = actions[2];
  c.mAddtoExceptions = actions[3];
  c.mExpand = actions[4];
  c.mCollapse = actions[5];
  c.mFind = actions[6];
  struct Command {
    QAction* action;
    void (MainWindow::*handler)();
  };
  const Command commands[] = {{c.mOpen, &MainWindow::mOpenClick},
                              {c.mCopy, &MainWindow::mCopyClick},
                              {c.mCopyName, &MainWindow::mCopyNameClick},
                              {c.mExpand, &MainWindow::mExpandClick},
                              {c.mCollapse, &MainWindow::mCollapseClick}};
  for (const Command& command : commands) {
    connect(command.action, &QAction::triggered, this,
            [this, handler = command.handler] { Run([this, handler] { (this->*handler)(); }); });
  }
  connect(c.mAddtoExceptions, &QAction::triggered, this,
          [this] { Run([this] { main_.mAddtoExceptionsClick(); }); });
  connect(c.mFind, &QAction::triggered, this, [this] { Run([this] { FindItem(true, true); }); });
  connect(c.pm1, &QMenu::aboutToShow, this, [this] { pm1Popup(); });
  AddShortcut(QKeySequence(Qt::Key_F4), &PopupStates::open, &MainWindow::mOpenClick);
  AddShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), &PopupStates::copy, &MainWindow::mCopyClick);
  AddShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C), &PopupStates::copyName,
              &MainWindow::mCopyNameClick);
  AddShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &PopupStates::find, nullptr);
  // "Add to Exceptions" takes the selection of the control that had the
  // focus when the popup opened.
  main_.GetCurSelection = [this] { return Selection(popupTreeFocused_, true, true); };
}

void MainWindow::AddShortcut(const QKeySequence& keys, bool PopupStates::*enabled,
                             void (MainWindow::*command)()) {
  for (QWidget* view :
       {static_cast<QWidget*>(controls_.dg1), static_cast<QWidget*>(controls_.tv1)}) {
    auto* shortcut = new QShortcut(keys, view);
    shortcut->setContext(Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, enabled, command] {
      // A shortcut looks at the selection as it is now, not as the popup last saw it.
      popupTreeFocused_ = controls_.tv1->hasFocus();
      if (command == nullptr) {
        // Find asks for the text whatever the views hold.
        Run([this] { FindItem(true, true); });
        return;
      }
      if (!(CurrentPopupStates(popupTreeFocused_).*enabled)) return;
      Run([this, command] { (this->*command)(); });
    });
  }
}

void MainWindow::BuildActionsMenu() {
  MainControls& c = controls_;
  c.pmActions = new QMenu(this);
  QAction* createBat =
      c.pmActions->addAction(QStringLiteral("Create BAT-files for synchronization..."));
  QAction* executeBat = c.pmActions->addAction(QStringLiteral("Execute BAT-file..."));
  c.pmActions->addSeparator();
  QAction* createNst = c.pmActions->addAction(QStringLiteral("Create NST-files for differences"));
  c.pmActions->addSeparator();
  QAction* normalize =
      c.pmActions->addAction(QStringLiteral("Normalize Total Commander NST-file..."));
  connect(createBat, &QAction::triggered, this,
          [this] { Run([this] { main_.mCreateBATfilesClick(); }); });
  connect(executeBat, &QAction::triggered, this,
          [this] { Run([this] { main_.mExecuteBATfileClick(); }); });
  connect(createNst, &QAction::triggered, this,
          [this] { Run([this] { main_.mCreateNSTfilesfordifferencesClick(); }); });
  connect(normalize, &QAction::triggered, this,
          [this] { Run([this] { main_.mNormalizeTotalCommanderNSTfileClick(); }); });
  // Help, also F1 anywhere in the window.
  c.pmActions->addSeparator();
  QAction* help = c.pmActions->addAction(QStringLiteral("Help"));
  help->setShortcut(QKeySequence(Qt::Key_F1));
  addAction(help);
  connect(help, &QAction::triggered, this, [this] {
    ShowAboutBox(this, main_.ProgramPath(),
                 [this](const std::string& path) { OpenWithDefaultApp(path); });
  });
}

// The keyboard: Tab walks the controls in reading order (the Source half,
// then the Destination half, then the tree and the grid); the window's keys
// work wherever the focus is, but not while long work runs.
void MainWindow::BuildKeyboard() {
  MainControls& c = controls_;
  QWidget* order[] = {c.edPath1,    c.bOpenDir1, c.edNst1,      c.bLoadNst1, c.bClrNst1,
                      c.edExcFile,  c.bOpenExc,  c.bEditExc,    c.bClrExc,   c.edPath2,
                      c.bOpenDir2,  c.edNst2,    c.bLoadNst2,   c.bClrNst2,  c.chkUseSize,
                      c.chkUseDate, c.bToRight,  c.bNotEqual,   c.bToLeft,   c.bCompare,
                      c.bViewTree,  c.bActions,  c.seTimeShift, c.tv1,       c.dg1};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  struct Key {
    QKeySequence keys;
    std::function<void()> command;
  };
  const Key keys[] = {
      {QKeySequence(Qt::Key_F5), [this] { main_.bCompareClick(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_O), [this] { bLoadNst1Click(main_, true); }},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] { bLoadNst1Click(main_, false); }},
  };
  for (const Key& key : keys) {
    auto* shortcut = new QShortcut(key.keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, command = key.command] {
      if (!Busy()) Run(command);
    });
  }
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  connect(quit, &QShortcut::activated, this, [this] { close(); });
}

// Enter on a focused picture or filter button presses it, as Space does.
bool MainWindow::PressedByEnter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* button = qobject_cast<QToolButton*>(watched);
  int key = static_cast<QKeyEvent*>(event)->key();
  if (button == nullptr || (key != Qt::Key_Return && key != Qt::Key_Enter)) return false;
  button->click();
  return true;
}

void MainWindow::ConnectSide(const SideControls& side) {
  MainControls& c = controls_;
  const bool isSource = side.isSource;
  connect(c.*side.openDir, &QToolButton::clicked, this,
          [this, isSource] { Run([&] { bOpenDir1Click(main_, isSource); }); });
  connect(c.*side.loadNst, &QToolButton::clicked, this,
          [this, isSource] { Run([&] { bLoadNst1Click(main_, isSource); }); });
  connect(c.*side.clearNst, &QToolButton::clicked, this,
          [this, isSource] { Run([&] { bClrNst1Click(main_, isSource); }); });
  connect(c.*side.path, &DropEdit::pathsDropped, this,
          [this, isSource](const std::vector<std::string>& paths) {
            Run([&] { dftSrcPathDrop(main_, isSource, paths); });
          });
  connect(c.*side.nst, &DropEdit::pathsDropped, this,
          [this, isSource](const std::vector<std::string>& paths) {
            Run([&] { dftNst1Drop(main_, isSource, paths); });
          });
}

void MainWindow::Connect() {
  MainControls& c = controls_;
  ConnectSide(kSourceSide);
  ConnectSide(kDestinationSide);
  connect(c.edExcFile, &DropEdit::pathsDropped, this,
          [this](const std::vector<std::string>& paths) {
            Run([&] { dftExcFileDrop(main_, paths); });
          });
  connect(c.bOpenExc, &QToolButton::clicked, this,
          [this] { Run([this] { main_.bOpenExcClick(); }); });
  connect(c.bEditExc, &QToolButton::clicked, this,
          [this] { Run([this] { main_.bEditExcClick(); }); });
  connect(c.bClrExc, &QToolButton::clicked, this,
          [this] { Run([this] { main_.bClrExcClick(); }); });
  connect(c.chkUseSize, &QCheckBox::clicked, this,
          [this](bool checked) { Run([&] { main_.SetUseSize(checked); }); });
  connect(c.chkUseDate, &QCheckBox::clicked, this,
          [this](bool checked) { Run([&] { main_.SetUseDate(checked); }); });
  // ShowFields sets the value the state already has, which changes nothing.
  connect(c.seTimeShift, &QSpinBox::valueChanged, this,
          [this](int hours) { Run([&] { main_.SetTimeShift(hours); }); });
  for (QToolButton* button : {c.bToRight, c.bNotEqual, c.bToLeft}) {
    connect(button, &QToolButton::clicked, this, [this] {
      Run([this] {
        main_.fields.bToRight = controls_.bToRight->isChecked();
        main_.fields.bNotEqual = controls_.bNotEqual->isChecked();
        main_.fields.bToLeft = controls_.bToLeft->isChecked();
        main_.bToRightClick();
      });
    });
  }
  connect(c.bCompare, &QToolButton::clicked, this,
          [this] { Run([this] { main_.bCompareClick(); }); });
  connect(c.bViewTree, &QToolButton::clicked, this, [this](bool checked) {
    Run([this, checked] {
      main_.fields.bViewTree = checked;
      bViewTreeClick();
    });
  });
  connect(c.bActions, &QToolButton::clicked, this, [this] {
    QToolButton* button = controls_.bActions;
    controls_.pmActions->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  connect(c.Panel2, &QSplitter::splitterMoved, this, [this] { controls_.dg1->TreeResized(); });
  connect(c.dg1, &ResultGrid::rowSelected, this, [this](int gridRow) {
    if (const ResultRow row = model_.RowAt(gridRow - 1)) main_.SetStatus(RowStatusText(row));
  });
  connect(c.dg1, &ResultGrid::openRequested, this,
          [this](int gridRow) { Run([this, gridRow] { GridDoubleClick(gridRow); }); });
  connect(c.dg1, &ResultGrid::dragOutRequested, this,
          [this] { Run([this] { DragOut(Selection(false, false, false), controls_.dg1); }); });
  connect(c.dg1, &ResultGrid::customContextMenuRequested, this, [this](const QPoint& at) {
    controls_.pm1->popup(controls_.dg1->viewport()->mapToGlobal(at));
  });
  connect(c.tv1, &FolderTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
    controls_.pm1->popup(controls_.tv1->viewport()->mapToGlobal(at));
  });
  connect(c.tv1, &QTreeView::doubleClicked, this, [this] { Run([this] { tv1DblClick(); }); });
  connect(c.tv1, &FolderTreeView::jumpRequested, this, [this] { Run([this] { tv1DblClick(); }); });
  connect(c.tv1, &FolderTreeView::dragOutRequested, this,
          [this] { Run([this] { DragOut(Selection(true, false, false), controls_.tv1); }); });
  c.tv1->installEventFilter(this);
  c.dg1->installEventFilter(this);
}

std::pair<int, int> MainWindow::GridRange() const {
  ResultGrid* grid = controls_.dg1;
  QModelIndexList selected = grid->selectionModel()->selectedRows();
  int top = grid->currentIndex().row() + 1;
  int bottom = top;
  if (!selected.isEmpty()) {
    top = bottom = selected.front().row() + 1;
    for (const QModelIndex& row : selected) {
      top = std::min(top, row.row() + 1);
      bottom = std::max(bottom, row.row() + 1);
    }
  }
  return {top, bottom};
}

const TTreeNode* MainWindow::SelectedNode() const {
  QModelIndex current = controls_.tv1->currentIndex();
  if (!controls_.tv1->selectionModel()->isSelected(current)) return nullptr;
  return FolderTreeModel::NodeAt(current);
}

std::vector<std::string> MainWindow::Selection(bool treeFocused, bool WithToLeft,
                                               bool RelativePaths) const {
  SelectionSource source;
  source.treeFocused = treeFocused;
  const TTreeNode* node = SelectedNode();
  source.treeNodeRow = node == nullptr ? ResultRow() : node->row;
  std::tie(source.gridTop, source.gridBottom) = GridRange();
  return GetCurSelection(main_.VisibleList, source, {main_.SrcRoot, main_.DstRoot}, WithToLeft,
                         RelativePaths);
}

PopupStates MainWindow::CurrentPopupStates(bool treeFocused) const {
  ResultGrid* grid = controls_.dg1;
  const TTreeNode* node = SelectedNode();
  PopupConditions conditions;
  conditions.visible = &main_.VisibleList;
  conditions.treeFocused = treeFocused;
  conditions.treeNodeRow = node == nullptr ? ResultRow() : node->row;
  conditions.treeNodeHasChildren = node != nullptr && !node->children.empty();
  conditions.treeHasNodes = !tree_.Empty();
  conditions.gridFocused = !treeFocused && grid->hasFocus();
  conditions.gridRow = grid->currentIndex().row() + 1;
  auto [top, bottom] = GridRange();
  conditions.singleRowSelected = top == bottom;
  return kalidor::pm1Popup(conditions);
}

void MainWindow::pm1Popup() {
  MainControls& c = controls_;
  popupTreeFocused_ = c.tv1->hasFocus();
  PopupStates states = CurrentPopupStates(popupTreeFocused_);
  c.mOpen->setEnabled(states.open);
  c.mCopy->setEnabled(states.copy);
  c.mCopyName->setEnabled(states.copyName);
  c.mAddtoExceptions->setEnabled(states.addToExceptions);
  c.mExpand->setVisible(states.expandVisible);
  c.mCollapse->setVisible(states.collapseVisible);
  c.mFind->setEnabled(states.find);
}

// --- The folder tree view -----------------------------------------------------

void MainWindow::bViewTreeClick() {
  MainControls& c = controls_;
  c.bViewTree->setChecked(main_.fields.bViewTree);
  c.tv1->setVisible(main_.fields.bViewTree);
  if (main_.fields.bViewTree && !treeSized_) {
    // The tree's first width, at the window's scale; later the user's.
    treeSized_ = true;
    int total = c.Panel2->width();
    int tree = std::min(Scaled(kTreeWidth), total / 2);
    c.Panel2->setSizes({tree, total - tree});
  }
  c.Panel2->refresh();
  c.dg1->TreeResized();
  if (main_.fields.bViewTree) FillTree();
}

void MainWindow::FillTree() {
  TTreeNode* noted = nullptr;
  {
    FolderTreeModel::BulkUpdate update(treeModel_);
    noted = tree_.FillTree(main_.VisibleList, main_.VisibleFolders, SelectedNode());
  }
  if (noted != nullptr) controls_.tv1->setCurrentIndex(treeModel_.IndexOf(noted));
}

void MainWindow::ShowGridRowAtTop(std::size_t index) {
  ResultGrid* grid = controls_.dg1;
  grid->selectRow(static_cast<int>(index));
  grid->scrollTo(grid->model()->index(static_cast<int>(index), kStateColumn),
                 QAbstractItemView::PositionAtTop);
}

void MainWindow::tv1DblClick() {
  const TTreeNode* node = SelectedNode();
  if (node == nullptr) return;
  const std::size_t found = main_.VisibleList.Find(node->row);
  if (found != VisibleRows::npos) ShowGridRowAtTop(found);
}

// A double click (or middle click) on a data row of the grid: a folder row
// is selected in the shown tree, anything else is opened.
void MainWindow::GridDoubleClick(int gridRow) {
  const ResultRow row = main_.VisibleList[static_cast<std::size_t>(gridRow - 1)];
  if (!controls_.tv1->isVisible() || !row.IsDir()) {
    popupTreeFocused_ = false;
    mOpenClick();
    return;
  }
  for (const TTreeNode* node = tree_.First(); node != nullptr; node = tree_.Next(node)) {
    if (node->row == row) {
      controls_.tv1->setCurrentIndex(treeModel_.IndexOf(node));
      return;
    }
  }
}

void MainWindow::mExpandClick() {
  QModelIndex current = controls_.tv1->currentIndex();
  if (current.isValid()) controls_.tv1->expandRecursively(current);
}

void MainWindow::mCollapseClick() {
  QModelIndex current = controls_.tv1->currentIndex();
  if (!current.isValid()) return;
  std::vector<QModelIndex> pending{current};
  while (!pending.empty()) {
    QModelIndex index = pending.back();
    pending.pop_back();
    controls_.tv1->collapse(index);
    for (int row = 0; row < treeModel_.rowCount(index); ++row)
      pending.push_back(treeModel_.index(row, 0, index));
  }
}

// --- The selection commands -----------------------------------------------------

void MainWindow::mOpenClick() {
  std::vector<std::string> paths = Selection(popupTreeFocused_, false, false);
  if (!paths.empty()) OpenWithDefaultApp(paths.front());
}

std::unique_ptr<QMimeData> MainWindow::FileListMime(const std::vector<std::string>& paths) const {
  FileListForms forms = MakeFileListForms(paths);
  auto mime = std::make_unique<QMimeData>();
  mime->setData(QLatin1String(kUriListMime), QByteArray::fromStdString(forms.uriList));
  mime->setData(QLatin1String(kGnomeCopiedFilesMime), QByteArray::fromStdString(forms.gnomeCopied));
  mime->setData(QLatin1String(kKdeCutSelectionMime), QByteArray::fromStdString(forms.kdeCut));
  mime->setText(Text(forms.plainText));
  return mime;
}

void MainWindow::mCopyClick() {
  std::vector<std::string> paths = Selection(popupTreeFocused_, false, false);
  if (!paths.empty()) QGuiApplication::clipboard()->setMimeData(FileListMime(paths).release());
}

void MainWindow::mCopyNameClick() {
  std::vector<std::string> paths = Selection(popupTreeFocused_, true, false);
  if (!paths.empty()) SetClipboardText(ToNativePath(paths.front()));
}

// The drag owns its data, made before it starts: nothing given meanwhile
// (a Copy, another selection) changes what it carries. Only a copy is
// offered. A second drag is not started while one runs.
void MainWindow::DragOut(const std::vector<std::string>& paths, QWidget* source) {
  if (paths.empty() || dragRunning_) return;
  std::unique_ptr<QMimeData> mime = FileListMime(paths);
  if (dragHook_) {
    dragHook_(*mime);
    return;
  }
  dragRunning_ = true;
  auto* drag = new QDrag(source);
  drag->setMimeData(mime.release());
  drag->exec(Qt::CopyAction, Qt::CopyAction);
  dragRunning_ = false;
}

// --- Find ----------------------------------------------------------------------------

std::optional<std::string> MainWindow::InputQuery(const std::string& caption,
                                                  const std::string& prompt,
                                                  const std::string& value) {
  return dialogs_->Input(caption, prompt, value);
}

void MainWindow::FindItem(bool Ask, bool Forward) {
  // The focus as it was before the input box took it.
  bool treeFocused = controls_.tv1->hasFocus();
  if (Ask || main_.FindText.empty()) {
    std::optional<std::string> text = InputQuery("Find", "Enter text to find", main_.FindText);
    if (!text) return;
    main_.FindText = *text;
  }
  if (main_.FindText.empty()) return;
  std::string capitals = FindCapitals(main_.FindText);
  if (treeFocused && !tree_.Empty()) {
    const TTreeNode* found = FindInTree(tree_, SelectedNode(), capitals, Forward);
    if (found != nullptr) {
      controls_.tv1->setCurrentIndex(treeModel_.IndexOf(found));
      return;
    }
  } else if (!main_.VisibleList.empty()) {
    int found =
        FindInGrid(main_.VisibleList, controls_.dg1->currentIndex().row() + 1, capitals, Forward);
    if (found >= 0) {
      controls_.dg1->selectRow(found);
      return;
    }
  } else {
    return;
  }
  MessageBox("Information", "Text not found\r\"" + main_.FindText + "\"", MsgIcon::kInformation,
             MsgButtons::kOk);
}

template <typename Handler>
void MainWindow::Run(Handler handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    main_.ShowException(error);
  } catch (const Interrupted& stop) {
    Stopped(stop.signal());
  }
  ShowFields();
}

// Long work was stopped: its stack has unwound, so nothing is left
// half-written. Stopped by Stop or Escape, the window stays; closed
// meanwhile, or stopped by a signal, it closes.
void MainWindow::Stopped(int signal) {
  if (signal == 0) ClearStopRequest();
  stopAsked_ = false;
  SetStatus("Stopped");
  if (signal != 0 || closeRequested_) CloseWhenIdle();
}

void MainWindow::StopClicked() {
  if (!Busy()) return;
  stopAsked_ = true;
  RequestStop();
}

void MainWindow::CloseWhenIdle() {
  closeRequested_ = true;
  if (!Busy()) QTimer::singleShot(0, this, [this] { close(); });
}

// --- Showing the state --------------------------------------------------------

void MainWindow::ShowFields() {
  const TMainFields& f = main_.fields;
  MainControls& c = controls_;
  SetEditText(c.edPath1, NativePath(f.edPath1));
  SetEditText(c.edPath2, NativePath(f.edPath2));
  SetEditText(c.edNst1, NativePath(f.edNst1));
  SetEditText(c.edNst2, NativePath(f.edNst2));
  SetEditText(c.edExcFile, NativePath(f.edExcFile));
  c.chkUseSize->setChecked(f.chkUseSize);
  c.chkUseDate->setChecked(f.chkUseDate);
  c.seTimeShift->setValue(f.timeShift);
  c.bToRight->setChecked(f.bToRight);
  c.bNotEqual->setChecked(f.bNotEqual);
  c.bToLeft->setChecked(f.bToLeft);
}

void MainWindow::ResultsClearing() {
  model_.Detach();
  FolderTreeModel::BulkUpdate update(treeModel_);
  tree_.Clear();
}

void MainWindow::VisibleListChanged() {
  model_.Attach();
  controls_.dg1->ShowCurrentRow();
  if (main_.fields.bViewTree) FillTree();
}

void MainWindow::FieldsChanged() {
  // "/TREE" puts the button down: the tree is shown and filled.
  if (main_.fields.bViewTree != controls_.bViewTree->isChecked()) bViewTreeClick();
  ShowFields();
}

// --- Window events ------------------------------------------------------------

// The layout's size and place, shrunk and moved into the screen's free area
// where they do not fit (a small screen, a large scale).
void MainWindow::PlaceOnScreen() {
  QSize least = LeastSize();
  QRect area = screen()->availableGeometry();
  Box placed = FitWindow(
      {Scaled(kWindowLeft), Scaled(kWindowTop), Scaled(kWindowWidth), Scaled(kWindowHeight)},
      {area.x(), area.y(), area.width(), area.height()}, least.width(), least.height(),
      {Scaled(kFrameBorder), Scaled(kTitleBar)});
  setMinimumSize(least);
  resize(placed.width, placed.height);
  move(placed.left, placed.top);
}

// The least window size that shows every control: the layout's least size
// where the screen holds it, at least the width of the wider half and the
// height of both halves one above the other.
QSize MainWindow::LeastSize() const {
  const MainControls& c = controls_;
  QSize screenSize = screen()->availableGeometry().size();
  int halves = std::max(c.pnlLeft->MinimumWidth(), c.pnlRight->MinimumWidth());
  int width = std::max(std::min(Scaled(kMinWidth), screenSize.width()), halves);
  int stackedHeight =
      2 * Scaled(kTopPanelHeight) + Scaled(kLeastGridHeight) + Scaled(kStatusHeight);
  int height = std::max(std::min(Scaled(kMinHeight), screenSize.height()), stackedHeight);
  return {width, height};
}

// The two halves side by side, or one above the other when the window is too
// narrow for both.
void MainWindow::PlaceHalves() {
  MainControls& c = controls_;
  int width = c.Panel1->width();
  TopHalves halves = PlaceTopHalves(width, c.pnlLeft->MinimumWidth(), c.pnlRight->MinimumWidth());
  int height = Scaled(kTopPanelHeight);
  c.Panel1->setFixedHeight(halves.stacked ? 2 * height : height);
  if (halves.stacked) {
    c.pnlLeft->setGeometry(0, 0, width, height);
    c.pnlRight->setGeometry(0, height, width, height);
    return;
  }
  c.pnlLeft->setGeometry(0, 0, halves.sourceWidth, height);
  c.pnlRight->setGeometry(halves.sourceWidth, 0, width - halves.sourceWidth, height);
}

void MainWindow::FormResize() {
  PlaceHalves();
  controls_.dg1->FormResize();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == controls_.Panel1 && event->type() == QEvent::Resize) PlaceHalves();
  if (PressedByEnter(watched, event)) return true;
  bool inView = watched == controls_.tv1 || watched == controls_.dg1;
  if (inView && event->type() == QEvent::KeyPress) {
    // tv1KeyDown: F3 finds the next match, Shift+F3 the one before; Ctrl
    // and Alt are not looked at.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F3) {
      bool forward = !(key->modifiers() & Qt::ShiftModifier);
      Run([this, forward] { FindItem(false, forward); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void MainWindow::QueueFirstActivation() {
  if (activationQueued_) return;
  activationQueued_ = true;
  // After the window is on the screen: the command line's progress, dialogs
  // and boxes appear over it.
  QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The grid has its real width only once the window is laid out for showing.
  FormResize();
  QueueFirstActivation();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) ApplyColours();
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) QueueFirstActivation();
}

void MainWindow::FormActivate() {
  Run([this] { kalidor::FormActivate(main_, args_); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (Busy()) {
    // Long work runs below this event: it stops at its next step, and the
    // window closes once it has ended.
    closeRequested_ = true;
    RequestStop();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

// --- Gui ------------------------------------------------------------------------

MsgAnswer MainWindow::MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                                 MsgButtons buttons) {
  return dialogs_->Message(title, text, icon, buttons);
}

void MainWindow::ShowErrorBox(const std::string& caption, const std::string& text) {
  dialogs_->ErrorBox(caption, text);
}

void MainWindow::SetStatus(const std::string& text) { controls_.sb1->setText(Lines(text)); }

void MainWindow::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void MainWindow::EnablePanels(bool enabled) {
  MainControls& c = controls_;
  if (enabled && busyDepth_ == 0) return;  // not disabled
  busyDepth_ += enabled ? -1 : 1;
  bool idle = busyDepth_ == 0;
  // Nested long work (a scan inside a command line's run): the outermost decides.
  if (enabled ? !idle : busyDepth_ != 1) return;
  if (!idle) ShowBusy(true);
  c.Panel1->setEnabled(idle);
  c.Panel2->setEnabled(idle);
  if (idle) {
    ShowBusy(false);
    if (closeRequested_) QTimer::singleShot(0, this, [this] { close(); });
  }
}

void MainWindow::ShowBusy(bool busy) {
  MainControls& c = controls_;
  c.progress->setVisible(busy);
  c.bStop->setVisible(busy);
  stopKey_->setEnabled(busy);
  if (busy) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    c.progress->setRange(0, 0);
    stopPoll_ = std::make_unique<StopPoll>([this] { ProcessMessages(); }, stopPollMs_);
    return;
  }
  QApplication::restoreOverrideCursor();
  stopPoll_.reset();
  // A stop the work ended without reaching: it must not stop the next one.
  if (stopAsked_ && !closeRequested_) ClearStopRequest();
  stopAsked_ = false;
}

void MainWindow::ShowProgress(const WorkProgress& progress) {
  QProgressBar* bar = controls_.progress;
  if (progress.total <= 0) {
    bar->setRange(0, 0);  // a busy indicator: how far a scan goes is not known
    return;
  }
  double part = std::clamp(static_cast<double>(progress.done) / static_cast<double>(progress.total),
                           0.0, 1.0);
  bar->setRange(0, kProgressSteps);
  bar->setValue(static_cast<int>(part * kProgressSteps));
}

void MainWindow::ArgumentDone() { ShowFields(); }

void MainWindow::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(Text(text));
}

void MainWindow::Beep() { QApplication::beep(); }

std::optional<std::string> MainWindow::SelectFolder(const std::string& title,
                                                    const std::string& startFolder) {
  return dialogs_->Folder(title, startFolder);
}

std::optional<std::string> MainWindow::OpenFileDialog(const FileDialogSpec& spec) {
  bool nstDialog = spec.defaultExt == "nst";
  FileDialogSpec shown = spec;
  if (nstDialog && shown.fileName.empty()) shown.fileName = lastNstOpened_;
  auto chosen = dialogs_->File(false, shown);
  if (nstDialog && chosen) lastNstOpened_ = *chosen;
  return chosen;
}

std::optional<std::string> MainWindow::SaveFileDialog(const FileDialogSpec& spec) {
  return dialogs_->File(true, spec);
}

void MainWindow::OpenWithDefaultApp(const std::string& path) { dialogs_->Open(path); }

void MainWindow::CloseMainWindow() {
  // Closing ends the program once control is back in the event loop, so the
  // arguments after "/EXIT" are still handled.
  QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace kalidor::ui
