// The program `pradimo`. Each screen library registers its screens here, before the program
// starts; the core knows none of them.
#include "app/circulation/circulation_screens.h"
#include "app/core/program_entry.h"
#include "app/core/screen_registry.h"
#include "app/maintenance/maintenance_screens.h"
#include "app/registers/register_screens.h"
#include "app/reports/report_screens.h"
#include "app/support/support_screens.h"

int main(int argc, char** argv) {
  TScreenRegistry& registry = ScreenRegistry();
  RegisterCoreScreens(registry);
  RegisterMaintenanceScreens(registry);
  RegisterSupportScreens(registry);
  RegisterRegisterScreens(registry);
  RegisterCirculationScreens(registry);
  RegisterReportScreens(registry);
  return RunProgram(argc, argv);
}
