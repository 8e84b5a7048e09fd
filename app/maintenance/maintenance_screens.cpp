/*
 * Fills the registry with screen names and the functions that create their forms; a form is built
 * when its function is called, not at registration, and the automatic backup is likewise handed
 * over without being run.
 */
#include "app/maintenance/maintenance_screens.h"

#include "app/core/screen_registry.h"
#include "app/maintenance/form015_backup.h"
#include "app/maintenance/form016_restore.h"
#include "app/maintenance/form040_reorganisation.h"
#include "app/maintenance/form045_delete_loans.h"

void RegisterMaintenanceScreens(TScreenRegistry& registry) {
  registry.RegisterScreen("FER_Backup", [] { return CreateForm<TForm015>(); });
  registry.RegisterScreen("FER_Restore", [] { return CreateForm<TForm016>(); });
  registry.RegisterScreen("FER_Reordena", [] { return CreateForm<TForm040>(); });
  registry.RegisterScreen("SIS_ExcluiEmprestimos", [] { return CreateForm<TForm045>(); });
  registry.RegisterStartHook(TStartHook::AutomaticBackup, RealizaBackupAutomatico);
}
