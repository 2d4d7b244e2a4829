// Runs the window's test classes: all of them, or the one named by the first
// argument (ctest runs each class as its own test). Locale and time zone are
// fixed so that no test depends on the machine.
#include <QApplication>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "test_classes.h"

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale::c());
  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  int failures = 0;
  int ran = 0;
  for (const auto& entry : kalidor::ui::testing::TestClasses()) {
    if (only != nullptr && std::strcmp(only, entry.name) != 0) continue;
    std::unique_ptr<QObject> test = entry.make();
    failures += QTest::qExec(test.get(), 1, argv);
    ++ran;
  }
  if (ran == 0) return 2;
  return failures == 0 ? 0 : 1;
}
