/*
 * Ties the circulation area's ribbon action names to the forms they open: loans, returns,
 * renewals, reservations and fines. The one public function hands the registry a name together
 * with a factory lambda, not a built form, so a form comes into being when its lambda is run. The
 * lambdas go through one local template that gives them a common return type.
 */
#include "app/circulation/circulation_screens.h"

#include <memory>

#include "app/circulation/form200_loan_by_item_number.h"
#include "app/circulation/form204_loan_deletion.h"
#include "app/circulation/form206_loan_query.h"
#include "app/circulation/form210_loan_by_accession.h"
#include "app/circulation/form220_loan_by_name.h"
#include "app/circulation/form230_returns.h"
#include "app/circulation/form236_returns_query.h"
#include "app/circulation/form240_renewals.h"
#include "app/circulation/form250_reservation_entry.h"
#include "app/circulation/form256_reservation_lists.h"
#include "app/circulation/form265_fines_to_pay.h"
#include "app/circulation/form266_paid_fines.h"
#include "app/core/screen_registry.h"

namespace {

// Upcasts the new form's owner to TForm, so the lambdas share one signature whatever T is. T has
// to be a complete type here, which is why the form headers are included above.
template <typename T>
std::unique_ptr<TForm> Screen() {
  return CreateForm<T>();
}

}  // namespace

void RegisterCirculationScreens(TScreenRegistry& registry) {
  // The names are plain strings that the compiler cannot compare with the ribbon's, so a change on
  // one side has to be made on the other too.
  registry.RegisterScreen("MOV_EmprestimoNumero_Inc", [] { return Screen<TForm200>(); });
  registry.RegisterScreen("MOV_EmprestimoTombo_Inc", [] { return Screen<TForm210>(); });
  registry.RegisterScreen("MOV_EmprestimoNome_Inc", [] { return Screen<TForm220>(); });
  registry.RegisterScreen("MOV_Emprestimo_Exc", [] { return Screen<TForm204>(); });
  registry.RegisterScreen("MOV_Emprestimo_Con", [] { return Screen<TForm206>(); });
  registry.RegisterScreen("MOV_DevolucaoNumero", [] { return Screen<TForm230>(); });
  // TForm232 and TForm234 share form230_returns.h with TForm230, so no header bears their numbers.
  registry.RegisterScreen("MOV_DevolucaoTombo", [] { return Screen<TForm232>(); });
  registry.RegisterScreen("MOV_DevolucaoNome", [] { return Screen<TForm234>(); });
  registry.RegisterScreen("MOV_DevolucaoCon", [] { return Screen<TForm236>(); });
  registry.RegisterScreen("MOV_RenovacaoNumero", [] { return Screen<TForm240>(); });
  registry.RegisterScreen("MOV_RenovacaoTombo", [] { return Screen<TForm242>(); });
  registry.RegisterScreen("MOV_RenovacaoNome", [] { return Screen<TForm244>(); });
  registry.RegisterScreen("MOV_ReservaNumero", [] { return Screen<TForm250>(); });
  registry.RegisterScreen("MOV_ReservaTombo", [] { return Screen<TForm252>(); });
  registry.RegisterScreen("MOV_ReservaNome", [] { return Screen<TForm254>(); });
  registry.RegisterScreen("MOV_Reserva_Exc", [] { return Screen<TForm256>(); });
  registry.RegisterScreen("MOV_Reserva_Con", [] { return Screen<TForm258>(); });
  registry.RegisterScreen("MOV_GerenciarMultasApagar", [] { return Screen<TForm265>(); });
  registry.RegisterScreen("MOV_ConsultarMultasPagas", [] { return Screen<TForm266>(); });
}
