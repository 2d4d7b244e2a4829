#include "ui/window_main.h"

#include <QApplication>

#include "platform/display.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "ui/main_window.h"
#include "ui/pictures.h"

namespace kalidor::ui {

std::optional<int> RunWindow(int& argc, char** argv, const std::vector<std::string>& args,
                             const std::string& exe, const StartOptions& start) {
  if (!DisplayReachable(CurrentDisplayEnvironment())) return std::nullopt;
  int status = 0;
  {
    QApplication application(argc, argv);
    // The desktop file names the window's class and icon (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("kalidor"));
    QApplication::setWindowIcon(AppIcon());
    MainWindow window(ToInternalPath(exe), args, start);
    window.show();
    status = QApplication::exec();
  }
  // A window closed by an interrupt signal ends the program by that signal.
  try {
    CheckInterrupt();
  } catch (const Interrupted& stop) {
    if (stop.signal() != 0) ExitBySignal(stop.signal());
  }
  return status;
}

}  // namespace kalidor::ui
