#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "platform/desktop.h"
#include "platform/native_path.h"
#include "ui/qt_text.h"

namespace kalidor::ui {
namespace {

QMessageBox::Icon BoxIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::kWarning:
      return QMessageBox::Warning;
    case MsgIcon::kError:
      return QMessageBox::Critical;
    case MsgIcon::kInformation:
      break;
  }
  return QMessageBox::Information;
}

QMessageBox::StandardButtons BoxButtons(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::kYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::kYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::kAbortRetryIgnore:
      // "Yes to All" stands in for "Ignore All", under that caption.
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::YesToAll;
    case MsgButtons::kOk:
      break;
  }
  return QMessageBox::Ok;
}

MsgAnswer Answer(int button, MsgButtons buttons) {
  switch (button) {
    case QMessageBox::Yes:
      return MsgAnswer::kYes;
    case QMessageBox::No:
      return MsgAnswer::kNo;
    case QMessageBox::Cancel:
      return MsgAnswer::kCancel;
    case QMessageBox::Abort:
      return MsgAnswer::kAbort;
    case QMessageBox::Retry:
      return MsgAnswer::kRetry;
    case QMessageBox::Ignore:
      return MsgAnswer::kIgnore;
    case QMessageBox::YesToAll:
      return MsgAnswer::kIgnoreAll;
    case QMessageBox::Ok:
      return MsgAnswer::kOk;
    default:
      break;
  }
  // A box closed by its frame: the answer that changes nothing.
  if (buttons == MsgButtons::kYesNo) return MsgAnswer::kNo;
  if (buttons == MsgButtons::kYesNoCancel) return MsgAnswer::kCancel;
  if (buttons == MsgButtons::kAbortRetryIgnore) return MsgAnswer::kAbort;
  return MsgAnswer::kOk;
}

}  // namespace

QStringList QtNameFilters(const std::string& filter) {
  QStringList parts = Text(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
    // The name carries its own pattern in the Windows form; Qt reads the
    // patterns from the parentheses, so they are put there.
    qsizetype open = name.lastIndexOf(QLatin1Char('('));
    if (open > 0) name = name.left(open).trimmed();
    filters.push_back(name + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  return filters;
}

void SetUpMessageBox(QMessageBox& box, const std::string& title, const std::string& text,
                     MsgIcon icon, MsgButtons buttons) {
  box.setIcon(BoxIcon(icon));
  box.setWindowTitle(Text(title));
  box.setText(Lines(text));
  box.setTextFormat(Qt::PlainText);
  box.setStandardButtons(BoxButtons(buttons));
  if (buttons == MsgButtons::kAbortRetryIgnore) {
    box.button(QMessageBox::YesToAll)->setText(QStringLiteral("Ignore &All"));
    box.button(QMessageBox::YesToAll)
        ->setToolTip(
            QStringLiteral("Ignore this line and every failing line after it in this run"));
    box.setDefaultButton(QMessageBox::Retry);
  }
  // Yes and No ask before something that cannot be undone (a wipe, a run
  // that deletes): Enter must not say Yes.
  if (buttons == MsgButtons::kYesNo) box.setDefaultButton(QMessageBox::No);
}

MsgAnswer ShowMessageBox(QWidget* parent, const std::string& title, const std::string& text,
                         MsgIcon icon, MsgButtons buttons) {
  QMessageBox box(parent);
  SetUpMessageBox(box, title, text, icon, buttons);
  return Answer(box.exec(), buttons);
}

void ShowErrorMessage(QWidget* parent, const std::string& caption, const std::string& text) {
  QMessageBox box(parent);
  SetUpMessageBox(box, caption, text, MsgIcon::kError, MsgButtons::kOk);
  box.exec();
}

void SetUpFileDialog(QFileDialog& dialog, bool save, const FileDialogSpec& spec) {
  dialog.setWindowTitle(Text(spec.title));
  dialog.setNameFilters(QtNameFilters(spec.filter));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(!save && spec.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !spec.promptOverwrite);
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (!spec.defaultExt.empty()) dialog.setDefaultSuffix(Text(spec.defaultExt));
  if (!spec.fileName.empty()) dialog.selectFile(NativePath(spec.fileName));
}

std::optional<std::string> ShowFileDialog(QWidget* parent, bool save, const FileDialogSpec& spec) {
  QFileDialog dialog(parent);
  SetUpFileDialog(dialog, save, spec);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return InternalPath(dialog.selectedFiles().front());
}

std::optional<std::string> ShowFolderDialog(QWidget* parent, const std::string& title,
                                            const std::string& startFolder) {
  QString chosen = QFileDialog::getExistingDirectory(parent, Text(title), NativePath(startFolder));
  if (chosen.isEmpty()) return std::nullopt;
  return InternalPath(chosen);
}

std::optional<std::string> ShowInputBox(QWidget* parent, const std::string& caption,
                                        const std::string& prompt, const std::string& value) {
  bool confirmed = false;
  QString text = QInputDialog::getText(parent, Text(caption), Text(prompt), QLineEdit::Normal,
                                       Text(value), &confirmed);
  if (!confirmed) return std::nullopt;
  return text.toStdString();
}

MsgAnswer ShownDialogs::Message(const std::string& title, const std::string& text, MsgIcon icon,
                                MsgButtons buttons) {
  return ShowMessageBox(parent_, title, text, icon, buttons);
}

void ShownDialogs::ErrorBox(const std::string& caption, const std::string& text) {
  ShowErrorMessage(parent_, caption, text);
}

std::optional<std::string> ShownDialogs::Folder(const std::string& title,
                                                const std::string& startFolder) {
  return ShowFolderDialog(parent_, title, startFolder);
}

std::optional<std::string> ShownDialogs::File(bool save, const FileDialogSpec& spec) {
  return ShowFileDialog(parent_, save, spec);
}

void ShownDialogs::Open(const std::string& path) {
  if (!OpenWithDesktop(path)) {
    Message("Warning", "Cannot open " + ToNativePath(path), MsgIcon::kWarning, MsgButtons::kOk);
  }
}

std::optional<std::string> ShownDialogs::Input(const std::string& caption,
                                               const std::string& prompt,
                                               const std::string& value) {
  return ShowInputBox(parent_, caption, prompt, value);
}

}  // namespace kalidor::ui
