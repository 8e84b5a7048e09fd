/*
 * Ties the support mail form to its screen name through a factory that builds it when called, and
 * leaves the version check to make its own entries.
 */
#include "app/support/support_screens.h"

#include "app/core/screen_registry.h"
#include "app/support/form005_version_check.h"
#include "app/support/form030_support_email.h"

void RegisterSupportScreens(TScreenRegistry& registry) {
  registry.RegisterScreen("FER_EnviarEmail", [] { return CreateForm<TForm030>(); });
  RegisterVersionCheck(registry);
}
