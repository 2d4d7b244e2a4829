// Small helpers on plain texts that read lines written by hand (exception
// files, script lines) and keywords typed on the command line. They know
// nothing of paths or their order (that is snapshot/path_order.h).
#pragma once

#include <string>
#include <string_view>

namespace kalidor {

// `text` without its leading and trailing characters with a code of 32 or
// less (blanks, tabs and other control characters; bytes above 127 stay).
std::string_view TrimControls(std::string_view text);

// `text` with the letters a to z in upper case; every other byte unchanged.
std::string UpperAscii(std::string_view text);

}  // namespace kalidor
