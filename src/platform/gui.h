// Everything the logic asks of the user interface, behind one interface.
//
// The logic never includes a GUI toolkit. It talks to the user through this
// abstract class so that the same code runs in the Qt window, in the console
// front end (no window) and under a scripted fake in the tests, which records
// every message and status text and answers questions from a queue.
//
// All paths passed through this interface are in internal form (backslashes);
// implementations convert at their edge.
//
// Threads: every member is called on the GUI thread only (the one thread that
// runs the logic); the long operations run there too and call
// ProcessMessages between their steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/work_progress.h"

namespace kalidor {

enum class MsgIcon { kInformation, kWarning, kError };
enum class MsgButtons { kOk, kYesNo, kYesNoCancel, kAbortRetryIgnore };
// kIgnoreAll: Ignore for this line and every failing line after it in the
// same run (the Abort/Retry/Ignore box offers it).
enum class MsgAnswer { kOk, kYes, kNo, kCancel, kAbort, kRetry, kIgnore, kIgnoreAll };

// What an open or save dialog shows. `filter` uses the form
// "BAT Files (*.bat)|*.bat|All Files (*.*)|*.*".
struct FileDialogSpec {
  std::string title;
  std::string filter;
  std::string defaultExt;        // without dot; empty for none
  std::string fileName;          // preset file name
  bool mustExist = true;         // open: the file must exist
  bool promptOverwrite = false;  // save: ask before overwriting
};

// How a front end differs in what the logic does, not in how it shows it.
// Every Gui gives both answers; a Gui that shows through another (a wrapper)
// gives the policy of the one it wraps.
struct FrontEndPolicy {
  // False for a front end without a window: nobody sees the window's fields
  // and views, so what they would show (a file written beside the program,
  // an exception entry that hides nothing) is said in a message instead.
  bool hasWindow;
  // True when the command line must end before its next argument: a front
  // end without a window stops once it has shown its first error, as nobody
  // is there to judge what follows. A window never stops there.
  bool stopsAtError;
};

class Gui {
 public:
  virtual ~Gui() = default;

  // A modal message box; `text` uses "\r" for line breaks. With kYesNo the
  // default answer (Enter) is No, the one that changes nothing.
  virtual MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                               MsgButtons buttons) = 0;
  // The application's standard error box: `text` already has its full stop.
  virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;

  // Replaces the single text of the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // Lets the window repaint and handle pending events during long work; the
  // status text set last is progress the user should see now.
  virtual void ProcessMessages() = 0;
  // Enables or disables the window's two panels (all but status line and frame).
  // Long work disables them while it runs.
  virtual void EnablePanels(bool enabled) = 0;
  // How far the running long work is; called just before ProcessMessages.
  // A window shows a progress bar; the long work ends with EnablePanels(true).
  // The user stops long work through RequestStop (platform/interrupt.h): the
  // work ends at its next step by throwing Interrupted. The window asks for
  // it with its Stop button and the Escape key (the window stays open) and
  // by being closed (it closes once the work has ended).
  virtual void ShowProgress(const WorkProgress& progress) = 0;
  // Called by the command line after each argument has been handled.
  virtual void ArgumentDone() = 0;
  // What kind of front end this is, as it stands now (see FrontEndPolicy).
  // Pure, so that no front end, and no Gui that shows through another,
  // inherits an answer meant for another kind.
  virtual FrontEndPolicy Policy() const = 0;

  virtual void SetClipboardText(const std::string& text) = 0;
  virtual void Beep() = 0;

  // Dialogs: the chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> SelectFolder(const std::string& title,
                                                  const std::string& startFolder) = 0;
  virtual std::optional<std::string> OpenFileDialog(const FileDialogSpec& spec) = 0;
  virtual std::optional<std::string> SaveFileDialog(const FileDialogSpec& spec) = 0;

  // Opens a file or folder with the desktop's default application.
  virtual void OpenWithDefaultApp(const std::string& path) = 0;
  // Closes the main window, which ends the program once control returns to
  // the event loop.
  virtual void CloseMainWindow() = 0;
};

// Keeps the window's panels disabled while it lives: long work disables
// them, and they are enabled again however the work ends.
class PanelsDisabled {
 public:
  explicit PanelsDisabled(Gui& gui) : gui_(gui) { gui_.EnablePanels(false); }
  ~PanelsDisabled() { gui_.EnablePanels(true); }
  PanelsDisabled(const PanelsDisabled&) = delete;
  PanelsDisabled& operator=(const PanelsDisabled&) = delete;

 private:
  Gui& gui_;
};

}  // namespace kalidor
