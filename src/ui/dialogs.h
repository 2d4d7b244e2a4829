// The window's modal dialogs and message boxes in Qt's form: the desktop's
// file and folder dialogs with the titles, filters, default extension and
// must-exist and overwrite rules of a FileDialogSpec, and message boxes with
// their title, icon, buttons and text ("\r" breaks lines).
//
// The window asks every box and dialog of a DialogAnswerer: ShownDialogs
// shows them over the window; a test sets one of its own that answers from
// queues, so that GUI tests never leave a real modal dialog waiting. GUI
// thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "platform/gui.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace kalidor::ui {

class DialogAnswerer {
 public:
  virtual ~DialogAnswerer() = default;
  virtual MsgAnswer Message(const std::string& title, const std::string& text, MsgIcon icon,
                            MsgButtons buttons) = 0;
  virtual void ErrorBox(const std::string& caption, const std::string& text) = 0;
  virtual std::optional<std::string> Folder(const std::string& title,
                                            const std::string& startFolder) = 0;
  // `save` tells a save dialog from an open dialog.
  virtual std::optional<std::string> File(bool save, const FileDialogSpec& spec) = 0;
  virtual void Open(const std::string& path) = 0;
  // The input box: the confirmed text, or nothing on cancel.
  virtual std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                           const std::string& value) = 0;
};

// The boxes and dialogs as the user sees them, over `parent` (borrowed).
class ShownDialogs : public DialogAnswerer {
 public:
  explicit ShownDialogs(QWidget* parent) : parent_(parent) {}
  MsgAnswer Message(const std::string& title, const std::string& text, MsgIcon icon,
                    MsgButtons buttons) override;
  void ErrorBox(const std::string& caption, const std::string& text) override;
  std::optional<std::string> Folder(const std::string& title,
                                    const std::string& startFolder) override;
  std::optional<std::string> File(bool save, const FileDialogSpec& spec) override;
  // Opens with the desktop's application; a warning box when none opens it.
  void Open(const std::string& path) override;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& value) override;

 private:
  QWidget* parent_;
};

// "NST Files (*.nst)|*.nst|All Files (*.*)|*.*" as Qt's name filters:
// "NST Files (*.nst)", "All Files (*)". A pattern "*.*" means every file.
QStringList QtNameFilters(const std::string& filter);

// Sets up a message box or a file dialog as it will be shown (the functions
// below show them).
void SetUpMessageBox(QMessageBox& box, const std::string& title, const std::string& text,
                     MsgIcon icon, MsgButtons buttons);
void SetUpFileDialog(QFileDialog& dialog, bool save, const FileDialogSpec& spec);

MsgAnswer ShowMessageBox(QWidget* parent, const std::string& title, const std::string& text,
                         MsgIcon icon, MsgButtons buttons);
void ShowErrorMessage(QWidget* parent, const std::string& caption, const std::string& text);
// The chosen file (internal form), or nothing on cancel.
std::optional<std::string> ShowFileDialog(QWidget* parent, bool save, const FileDialogSpec& spec);
// The input box with `caption`, `prompt` and `value` to edit (texts in
// internal form are not paths here: shown as they are).
std::optional<std::string> ShowInputBox(QWidget* parent, const std::string& caption,
                                        const std::string& prompt, const std::string& value);
std::optional<std::string> ShowFolderDialog(QWidget* parent, const std::string& title,
                                            const std::string& startFolder);

}  // namespace kalidor::ui
