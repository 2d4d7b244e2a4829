// Whether a display server can be reached, so that the program can open its
// window instead of running without one.
//
// The toolkit ends the process when it cannot connect to the display it was
// told about, so the program asks first: a script that runs the program over
// ssh, or on a computer without a desktop, must get the console front end.
#pragma once

#include <string>

namespace kalidor {

// The environment values that decide where a window would go.
struct DisplayEnvironment {
  std::string qtPlatform;      // QT_QPA_PLATFORM
  std::string display;         // DISPLAY (X11)
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string runtimeDir;      // XDG_RUNTIME_DIR
};

// The values of this process's environment.
DisplayEnvironment CurrentDisplayEnvironment();

// True when a window can be shown: a platform that needs no server
// ("offscreen", "minimal", ...) is named, or the X11 display (a local socket
// or host:port) accepts a connection; the Wayland socket counts only when
// QT_QPA_PLATFORM names Wayland.
bool DisplayReachable(const DisplayEnvironment& environment);

}  // namespace kalidor
