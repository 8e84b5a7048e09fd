// The circulation library's screens in the program's screen registry (screen_registry.h): the
// three loan screens, the loan deletion and query, the fines to pay and the paid fines, one per
// ribbon action. The program's entry calls it once before the main window is made.
#pragma once

class TScreenRegistry;

void RegisterCirculationScreens(TScreenRegistry& registry);
