// Confines the writes of the whole process to a few folders, enforced by the
// kernel (Landlock): creating, writing, truncating, renaming and removing
// files anywhere else fails with "File access denied", reading stays free.
//
// The command-line fuzzer relies on it: the program it drives writes and
// removes files at paths that come from the fuzzed input, and the fuzzer
// runs as root. The confinement holds for the rest of the process and for
// every process it starts.
#pragma once

#include <string>
#include <vector>

namespace kalidor::fuzzing {

// Allows writes below each native folder of `folders` (and to /dev/null) and
// nowhere else. Ends the process with a message when the kernel cannot
// confine it: fuzzing without the confinement is not safe.
void ConfineWritesTo(const std::vector<std::string>& folders);

}  // namespace kalidor::fuzzing
