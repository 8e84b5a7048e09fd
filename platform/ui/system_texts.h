// The system's own texts of its standard dialogs: the caption every message box carries and the
// button texts, and Qt's Portuguese catalogue for the texts of its own file, print and preview
// dialogs.
#pragma once

#include "platform/ui/message_service.h"

// "Atenção", the caption of every message box whatever its type.
const char* MessageCaption(TMsgDlgType type);
// "&Sim", "&Não", "OK", "Cancelar", ...
const char* ButtonText(TMsgDlgBtn button);
// The same texts without the accelerator mark ("Sim", "Cancelar").
const char* HintText(TMsgDlgBtn button);

// Loads Qt's Brazilian-Portuguese translations into the application; false when the catalogue
// is not installed (the dialogs then speak English).
bool InstallPortugueseTranslations();
