// Help: the About box that F1 and the Actions menu's "Help" open. It names
// the program and its version, the licence, the program folder (where the
// running executable is) and the manual page, and its "User Guide" button
// opens the README that the install puts beside the program's documentation.
//
// The README is looked for from the executable's folder: first where the
// install puts it (<prefix>/share/doc/kalidor/README.md for <prefix>/bin/),
// then the source tree's README beside a build folder (<source>/README.md
// for <source>/build/, where a CMakeLists.txt marks the tree). When neither
// exists the button is disabled and its tooltip says where it looked.
//
// The box is not modal: it returns at once, the window goes on working, and
// a second F1 raises the box already open. Opening the README goes through
// the function the caller gives (the window's OpenWithDefaultApp), so tests
// catch it. The box belongs to its parent and deletes itself when closed.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QPushButton;

namespace kalidor::ui {

// What the box shows.
struct AboutFacts {
  QString version;
  QString programFolder;    // native, ending with "/"
  QString userGuide;        // the README found (native), or empty
  QStringList guidePlaces;  // where the README was looked for, in order
};

// The places of the README for the executable folder `programFolder`
// (native, ending with "/"), in the order they are tried.
QStringList UserGuidePlaces(const QString& programFolder);

// The facts for the executable `programPath` (internal form).
AboutFacts AboutFactsFor(const std::string& programPath);

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  // `open` opens a file (internal form) with the desktop's application.
  AboutBox(const AboutFacts& facts, std::function<void(const std::string&)> open, QWidget* parent);

  QPushButton* userGuideButton() const { return userGuide_; }
  // The box's texts, one line each (what a test reads).
  QStringList Lines() const;

 private:
  QPushButton* userGuide_ = nullptr;
};

// Shows the About box over `parent` for the executable `programPath`, or
// raises the one already shown.
void ShowAboutBox(QWidget* parent, const std::string& programPath,
                  std::function<void(const std::string&)> open);

}  // namespace kalidor::ui
