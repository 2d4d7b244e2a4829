// Opening a file or folder with the desktop's default application.
#pragma once

#include <string>

namespace kalidor {

// Starts the desktop's default handler (xdg-open) for `path` (internal form)
// without a shell and without waiting. False when it could not be started.
bool OpenWithDesktop(const std::string& path);

}  // namespace kalidor
