// The register library's screens in the program's screen registry (screen_registry.h): the five
// reader screens and the 24 screens of the small registers, one per ribbon action. The program's
// entry calls it once before the main window is made.
#pragma once

class TScreenRegistry;

void RegisterRegisterScreens(TScreenRegistry& registry);
