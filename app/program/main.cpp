// The program `pradimo`. Each screen library registers its screens here, before the program
// starts; the core knows none of them.
#include "app/core/program_entry.h"
#include "app/core/screen_registry.h"
#include "app/registers/register_screens.h"

int main(int argc, char** argv) {
  TScreenRegistry& registry = ScreenRegistry();
  RegisterCoreScreens(registry);
  RegisterRegisterScreens(registry);
  return RunProgram(argc, argv);
}
