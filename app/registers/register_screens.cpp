/*
 * Ties text keys to the register screens by handing the registry one factory per key. Registering
 * builds no form; a form is made when its factory is called, and the unique_ptr passes ownership
 * to the caller. The lambdas capture nothing, so they stay valid after the function returns.
 */
#include "app/registers/register_screens.h"

#include <memory>

#include "app/core/screen_registry.h"
#include "app/registers/form060_user_inclusion.h"
#include "app/registers/form062_user_alteration.h"
#include "app/registers/form064_user_deletion.h"
#include "app/registers/form100_reader_inclusion.h"
#include "app/registers/form102_reader_alteration.h"
#include "app/registers/form104_reader_deletion.h"
#include "app/registers/form106_reader_consultation.h"
#include "app/registers/form160_collection_inclusion.h"
#include "app/registers/form162_collection_alteration.h"
#include "app/registers/form164_collection_deletion.h"
#include "app/registers/form166_collection_consultation.h"
#include "app/registers/simple_register_forms.h"

namespace {

// Turns the pointer to the concrete form into one to TForm, so every factory has the same return
// type whichever form it makes.
template <typename T>
std::unique_ptr<TForm> Screen() {
  return CreateForm<T>();
}

}  // namespace

// The key is the contract with whoever asks for a screen: changing its spelling here alone would
// leave the old key without a factory. To add a screen, include its header and add one line with
// an unused key.
void RegisterRegisterScreens(TScreenRegistry& registry) {
  registry.RegisterScreen("CAD_Leitores_Inc", [] { return Screen<TForm100>(); });
  registry.RegisterScreen("CAD_Leitores_Alt", [] { return Screen<TForm102>(); });
  registry.RegisterScreen("CAD_Leitores_Exc", [] { return Screen<TForm104>(); });
  registry.RegisterScreen("CAD_Leitores_Con", [] { return Screen<TForm106>(); });
  // Readers have a fifth action, _Des, beside _Inc, _Alt, _Exc and _Con. The collection has it
  // too, as TForm168, but the small registers do not.
  registry.RegisterScreen("CAD_Leitores_Des", [] { return Screen<TForm108>(); });
  // The small registers follow one pattern: form numbers go up by two in the order _Inc, _Alt,
  // _Exc, _Con. Item types, for example, use 110, 112, 114 and 116.
  registry.RegisterScreen("CAD_TipoItem_Inc", [] { return Screen<TForm110>(); });
  registry.RegisterScreen("CAD_TipoItem_Alt", [] { return Screen<TForm112>(); });
  registry.RegisterScreen("CAD_TipoItem_Exc", [] { return Screen<TForm114>(); });
  registry.RegisterScreen("CAD_TipoItem_Con", [] { return Screen<TForm116>(); });
  registry.RegisterScreen("CAD_Autores_Inc", [] { return Screen<TForm120>(); });
  registry.RegisterScreen("CAD_Autores_Alt", [] { return Screen<TForm122>(); });
  registry.RegisterScreen("CAD_Autores_Exc", [] { return Screen<TForm124>(); });
  registry.RegisterScreen("CAD_Autores_Con", [] { return Screen<TForm126>(); });
  registry.RegisterScreen("CAD_Editoras_Inc", [] { return Screen<TForm130>(); });
  registry.RegisterScreen("CAD_Editoras_Alt", [] { return Screen<TForm132>(); });
  registry.RegisterScreen("CAD_Editoras_Exc", [] { return Screen<TForm134>(); });
  registry.RegisterScreen("CAD_Editoras_Con", [] { return Screen<TForm136>(); });
  registry.RegisterScreen("CAD_ClassificLiteraria_Inc", [] { return Screen<TForm140>(); });
  registry.RegisterScreen("CAD_ClassificLiteraria_Alt", [] { return Screen<TForm142>(); });
  registry.RegisterScreen("CAD_ClassificLiteraria_Exc", [] { return Screen<TForm144>(); });
  registry.RegisterScreen("CAD_ClassificLiteraria_Con", [] { return Screen<TForm146>(); });
  registry.RegisterScreen("CAD_Idiomas_Inc", [] { return Screen<TForm150>(); });
  registry.RegisterScreen("CAD_Idiomas_Alt", [] { return Screen<TForm152>(); });
  registry.RegisterScreen("CAD_Idiomas_Exc", [] { return Screen<TForm154>(); });
  registry.RegisterScreen("CAD_Idiomas_Con", [] { return Screen<TForm156>(); });
  // The classes use the 170s, because the 160s belong to the collection screens below.
  registry.RegisterScreen("CAD_Turmas_Inc", [] { return Screen<TForm170>(); });
  registry.RegisterScreen("CAD_Turmas_Alt", [] { return Screen<TForm172>(); });
  registry.RegisterScreen("CAD_Turmas_Exc", [] { return Screen<TForm174>(); });
  registry.RegisterScreen("CAD_Turmas_Con", [] { return Screen<TForm176>(); });
  registry.RegisterScreen("CAD_Acervo_Inc", [] { return Screen<TForm160>(); });
  registry.RegisterScreen("CAD_Acervo_Alt", [] { return Screen<TForm162>(); });
  registry.RegisterScreen("CAD_Acervo_Exc", [] { return Screen<TForm164>(); });
  registry.RegisterScreen("CAD_Acervo_Des", [] { return Screen<TForm168>(); });
  // The collection's consultation breaks the naming pattern with its MOV_ prefix. A key put
  // together as CAD_Acervo_Con would match nothing registered here.
  registry.RegisterScreen("MOV_ConsultaAcervo", [] { return Screen<TForm166>(); });
  // The user screens have the FER_ prefix and only three actions, with no consultation among them.
  registry.RegisterScreen("FER_CadastraUsuario_Inc", [] { return Screen<TForm060>(); });
  registry.RegisterScreen("FER_CadastraUsuario_Alt", [] { return Screen<TForm062>(); });
  registry.RegisterScreen("FER_CadastraUsuario_Exc", [] { return Screen<TForm064>(); });
}
