#include "snapshot/scan_ahead.h"

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/sys_calls.h"
#include "snapshot/path_order.h"

namespace kalidor {

// A Gui that keeps the messages and status texts of a scan to show them
// later. A scan asks no questions: its boxes have only an OK button.
class HeldBackGui final : public Gui {
 public:
  // `policy`: the policy of the Gui it shows through, so that the scan says
  // what it says there (without a window, notes in place of views).
  explicit HeldBackGui(FrontEndPolicy policy) : policy_(policy) {}
  FrontEndPolicy Policy() const override { return policy_; }
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override {
    held_.push_back({Held::kMessage, title, text, icon, buttons});
    return MsgAnswer::kOk;
  }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    held_.push_back({Held::kErrorBox, caption, text, MsgIcon::kError, MsgButtons::kOk});
  }
  void SetStatus(const std::string& text) override {
    held_.push_back({Held::kStatus, {}, text, {}, {}});
  }
  void ProcessMessages() override {}
  void EnablePanels(bool) override {}
  // A scan ahead shows no progress: the one shown is of the work in its turn.
  void ShowProgress(const WorkProgress&) override {}
  void ArgumentDone() override {}
  void SetClipboardText(const std::string&) override {}
  void Beep() override {}
  std::optional<std::string> SelectFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> OpenFileDialog(const FileDialogSpec&) override { return std::nullopt; }
  std::optional<std::string> SaveFileDialog(const FileDialogSpec&) override { return std::nullopt; }
  void OpenWithDefaultApp(const std::string&) override {}
  void CloseMainWindow() override {}

  // Shows what was held back through `gui`, in the order it came.
  void ShowThrough(Gui& gui) const {
    for (const Held& held : held_) {
      switch (held.kind) {
        case Held::kMessage:
          gui.MessageBox(held.title, held.text, held.icon, held.buttons);
          break;
        case Held::kErrorBox:
          gui.ShowErrorBox(held.title, held.text);
          break;
        case Held::kStatus:
          gui.SetStatus(held.text);
          break;
      }
    }
  }

 private:
  struct Held {
    enum Kind { kMessage, kErrorBox, kStatus } kind;
    std::string title;
    std::string text;
    MsgIcon icon;
    MsgButtons buttons;
  };
  std::vector<Held> held_;
  const FrontEndPolicy policy_;
};

namespace {

constexpr std::chrono::milliseconds kWaitStep{50};

// The scan's snapshot goes in place only at its turn.
struct GivenUp : std::exception {};

// `path` with links resolved as far as it exists, internal form.
std::string Resolved(const std::string& internalPath) {
  std::string native = ToNativePath(internalPath);
  // Given a null buffer, realpath allocates the result, hence the free below. It fails if a part
  // of the path does not exist, and the path then comes back as it was given.
  char* real = realpath(native.c_str(), nullptr);
  if (real == nullptr) return internalPath;
  std::string result = ToInternalPath(real);
  free(real);
  return result;
}

// Whether the file `fileName` lies in one of the folders of `list`.
bool LiesIn(const std::string& fileName, const std::string& list) {
  const std::string fileFolder = WithTrailingBackslash(Resolved(FolderPart(fileName)));
  for (const std::string& folder : SplitList(list)) {
    // SplitList keeps empty texts, such as the middle one of "a;;b".
    if (folder.empty()) continue;
    const std::string scanned = WithTrailingBackslash(Resolved(WithoutTrailingBackslash(folder)));
    // The closing backslash keeps "\a\b\" from matching a file in "\a\bc\".
    if (fileFolder.compare(0, scanned.size(), scanned) == 0) return true;
  }
  return false;
}

}  // namespace

ScanAhead::ScanAhead(std::string listText, std::string fileName, FrontEndPolicy policy)
    : listText_(std::move(listText)),
      fileName_(std::move(fileName)),
      gui_(std::make_unique<HeldBackGui>(policy)) {
  std::shared_future<bool> turn = turn_.get_future().share();
  if (sys::ThreadStart() != 0) throw std::system_error(errno, std::generic_category());
  thread_ = std::thread([this, turn] {
    try {
      summary_ = CreateNstFile(listText_, fileName_, *gui_, [&turn] {
        if (!turn.get()) throw GivenUp();
      });
    } catch (const GivenUp&) {
    } catch (...) {
      error_ = std::current_exception();
    }
    done_.set_value();
  });
}

ScanAhead::~ScanAhead() {
  // Without a value, a scan waiting in the callback would never end and the join would hang. After
  // Finish the promise is already set, and setting it again would throw.
  if (!finished_) turn_.set_value(false);
  if (thread_.joinable()) thread_.join();
}

ScanSummary ScanAhead::Finish(Gui& gui) {
  if (finished_)
    throw KalidorError("The scan of " + ToNativePath(listText_) + " is finished already.");
  finished_ = true;
  turn_.set_value(true);
  // The scan checks for a stop itself; the window meanwhile handles its
  // events (its Stop button) while this thread waits.
  std::future<void> done = done_.get_future();
  while (done.wait_for(kWaitStep) != std::future_status::ready) PollForStop();
  thread_.join();
  gui_->ShowThrough(gui);
  if (error_) std::rethrow_exception(error_);
  return summary_;
}

bool ScansIndependent(const std::string& list, const std::string& fileName,
                      const std::string& otherList, const std::string& otherFileName) {
  // Tested both ways: a scan of "\b\" is not independent of one that writes its file to "\b\".
  return !LiesIn(fileName, otherList) && !LiesIn(otherFileName, list) &&
         Resolved(fileName) != Resolved(otherFileName);
}

}  // namespace kalidor
