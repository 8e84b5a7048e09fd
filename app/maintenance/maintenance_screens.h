// The maintenance tools' entries in the screen registry: backup, restore, reorganisation and the
// deletion of all loans, and the automatic daily backup as the main window's start-up hook.
#pragma once

class TScreenRegistry;

void RegisterMaintenanceScreens(TScreenRegistry& registry);
