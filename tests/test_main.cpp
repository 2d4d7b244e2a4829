// Test entry: the tests must not depend on the machine's locale, time zone
// or user, so they set their own.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  setenv("LC_ALL", "C.UTF-8", 1);
  // The tests are written for this locale; under another one they would
  // check something else than they say, so they do not run at all.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "The tests need the locale C.UTF-8, which this system lacks.\n");
    return EXIT_FAILURE;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
