// Throwing on the caller's thread what work on another thread threw.
//
// The exception is taken out of the place that held it, so that the
// caller's thread is the last to hold it and ends it, whichever thread drops
// that place later (a pool task, a shared state). Left in place, the last
// drop could fall to the other thread; that is sound, since the exception's
// count is atomic, but the count lives in the C++ runtime, where the race
// checker of the threaded tests does not see it, and it reports the
// destructor as a race with the caller's catch.
#pragma once

#include <exception>
#include <utility>

namespace kalidor {

[[noreturn]] inline void RethrowTaken(std::exception_ptr& held) {
  std::rethrow_exception(std::exchange(held, nullptr));
}

}  // namespace kalidor
