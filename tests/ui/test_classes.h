// The window's test classes, by name.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace kalidor::ui::testing {

// Declares the factories for the window's test classes and pairs each with a name, so that a
// runner can build one by name or all in turn. A new class needs both a factory and an entry in
// the list.
std::unique_ptr<QObject> MakeResultModelTest();
std::unique_ptr<QObject> MakeMainWindowTest();
std::unique_ptr<QObject> MakeResultGridTest();
std::unique_ptr<QObject> MakePickersWindowTest();
std::unique_ptr<QObject> MakeLongWorkTest();
std::unique_ptr<QObject> MakeFolderTreeWindowTest();
std::unique_ptr<QObject> MakeWindowReachTest();
std::unique_ptr<QObject> MakeAccessibilityTest();
std::unique_ptr<QObject> MakeAboutBoxTest();

struct TestClassEntry {
  // Compared exactly with the runner's first argument, including case.
  const char* name;
  // Called just before the class runs, when the QApplication already exists.
  std::function<std::unique_ptr<QObject>()> make;
};

// A full run follows this order.
inline std::vector<TestClassEntry> TestClasses() {
  return {{"ResultModelTest", &MakeResultModelTest},
          {"MainWindowTest", &MakeMainWindowTest},
          {"ResultGridTest", &MakeResultGridTest},
          {"FolderTreeWindowTest", &MakeFolderTreeWindowTest},
          {"PickersWindowTest", &MakePickersWindowTest},
          {"LongWorkTest", &MakeLongWorkTest},
          {"WindowReachTest", &MakeWindowReachTest},
          {"AccessibilityTest", &MakeAccessibilityTest},
          {"AboutBoxTest", &MakeAboutBoxTest}};
}

}  // namespace kalidor::ui::testing
