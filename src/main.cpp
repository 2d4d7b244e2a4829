// The program's entry: the window when one is built and a display can be
// opened, the console front end otherwise (app/program_entry.h). The
// travelling copy (KALIDOR_TRAVELLING_COPY) is this file built without the
// window and with the libraries linked in (scripts/program_copy.h).
#include "app/program_entry.h"

#ifdef KALIDOR_WITH_WINDOW
#include "ui/window_main.h"
#endif

int main(int argc, char** argv) {
#if defined(KALIDOR_TRAVELLING_COPY)
  return kalidor::RunProgram(argc, argv, nullptr, kalidor::ProgramBuild::kTravelling);
#elif defined(KALIDOR_WITH_WINDOW)
  return kalidor::RunProgram(argc, argv, &kalidor::ui::RunWindow);
#else
  return kalidor::RunProgram(argc, argv, nullptr);
#endif
}
