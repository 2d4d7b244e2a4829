/*
 * Turns the path of the running executable into the texts of a dialog and keeps one such dialog
 * per parent widget. ShowAboutBox first searches the parent's children. Only when it finds no box
 * does it call AboutFactsFor, which derives the folder and the README, and pass the result to the
 * constructor. The facts are read once at that point, so an open box doesn't notice a README that
 * appears later.
 */
#include "ui/about_box.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "platform/native_path.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"

// The installed documentation's folder, seen from the program's own folder
// (CMakeLists.txt sets it from the install folders).
#ifndef KALIDOR_DOC_FROM_BIN
#define KALIDOR_DOC_FROM_BIN "../share/doc/kalidor"
#endif

namespace kalidor::ui {
namespace {

constexpr int kTitleGrowth = 4;  // points above the dialog's font

// No licence has been chosen for the project yet; the box says so rather
// than name one or send the reader to a guide that names none.
const char* const kLicence = "Not chosen yet";
const char* const kManPage = "man kalidor";

QLabel* SelectableLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text keeps Qt from reading markup in a value, such as a folder name that contains "<b>".
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

}  // namespace

QStringList UserGuidePlaces(const QString& programFolder) {
  QDir folder(programFolder);
  // cleanPath folds the ".." away, so the button's tooltip shows readable paths: with the default
  // macro, "/opt/k/bin/" gives "/opt/k/share/doc/kalidor/README.md" and "/opt/k/README.md".
  // AboutFactsFor picks them by position, so the order must stay.
  return {QDir::cleanPath(folder.filePath(QStringLiteral(KALIDOR_DOC_FROM_BIN "/README.md"))),
          QDir::cleanPath(folder.filePath(QStringLiteral("../README.md")))};
}

AboutFacts AboutFactsFor(const std::string& programPath) {
  AboutFacts facts;
  facts.version = QStringLiteral(KALIDOR_VERSION);
  facts.programFolder = NativePath(FolderPart(programPath));
  facts.guidePlaces = UserGuidePlaces(facts.programFolder);
  const QString& installed = facts.guidePlaces[0];
  const QString& sourceTree = facts.guidePlaces[1];
  // A README one level up proves little by itself, so it counts only with a CMakeLists.txt in the
  // same folder. If neither place passes, userGuide stays empty, which the constructor takes as
  // "not found".
  QString treeMark = QFileInfo(sourceTree).dir().filePath(QStringLiteral("CMakeLists.txt"));
  if (QFileInfo(installed).isFile()) {
    facts.userGuide = installed;
  } else if (QFileInfo(sourceTree).isFile() && QFileInfo(treeMark).isFile()) {
    facts.userGuide = sourceTree;
  }
  return facts;
}

AboutBox::AboutBox(const AboutFacts& facts, std::function<void(const std::string&)> open,
                   QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Kalidor"));
  setWindowIcon(AppIcon());
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Kalidor"), this);
  QFont big = title->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + kTitleGrowth);
  title->setFont(big);
  column->addWidget(title);
  column->addWidget(new QLabel(QStringLiteral("Version ") + facts.version, this));
  column->addWidget(new QLabel(
      QStringLiteral("Keeps two folder sets in step through snapshots and scripts"), this));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Licence:"), SelectableLabel(QLatin1String(kLicence), this));
  form->addRow(QStringLiteral("Program folder:"), SelectableLabel(facts.programFolder, this));
  form->addRow(QStringLiteral("Manual page:"), SelectableLabel(QLatin1String(kManPage), this));
  column->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  userGuide_ = buttons->addButton(QStringLiteral("User Guide"), QDialogButtonBox::ActionRole);
  if (facts.userGuide.isEmpty()) {
    userGuide_->setEnabled(false);
    userGuide_->setToolTip(QStringLiteral("No user guide found; looked for ") +
                           facts.guidePlaces.join(QStringLiteral(" and ")));
  } else {
    userGuide_->setToolTip(facts.userGuide);
    // The click comes after the constructor has returned, when `facts` may be gone, so the handler
    // owns a copy of the path as well as the moved `open`.
    QString guide = facts.userGuide;
    connect(userGuide_, &QPushButton::clicked, this,
            [open = std::move(open), guide] { open(InternalPath(guide)); });
  }
  // The Close button has the reject role, so its click arrives as rejected().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
}

QStringList AboutBox::Lines() const {
  QStringList lines;
  // The form's captions are QLabels too, so "Licence:" and the like are listed along with the
  // values.
  const QList<QLabel*> labels = findChildren<QLabel*>();
  for (const QLabel* label : labels) lines.push_back(label->text());
  return lines;
}

void ShowAboutBox(QWidget* parent, const std::string& programPath,
                  std::function<void(const std::string&)> open) {
  // The empty name matches a box of whatever object name. When one is found, `programPath` and
  // `open` go unused and the box keeps those it was built with.
  auto* box = parent->findChild<AboutBox*>(QString(), Qt::FindDirectChildrenOnly);
  if (box == nullptr) {
    box = new AboutBox(AboutFactsFor(programPath), std::move(open), parent);
    // Deletion on close is what lets the search above come back empty, so that the next call
    // builds a fresh box.
    box->setAttribute(Qt::WA_DeleteOnClose);
  }
  box->show();
  box->raise();
  box->activateWindow();
}

}  // namespace kalidor::ui
