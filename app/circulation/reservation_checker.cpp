/*
 * Checks a reservation typed as text: all five values are converted first, then tested one by one,
 * and the query runs only when the rest has passed. Unreadable dates become 0, which the tests
 * treat as not filled in. Recusa stores the message and the focus code and returns false, so each
 * refusal is one return.
 */
#include "app/circulation/reservation_checker.h"

#include "app/circulation/reservation_overlap.h"
#include "app/registers/filter_number.h"
#include "app/registers/rules_data.h"
#include "components/qdb_query.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"

namespace {

// The date of an edit's text, 0 (no date) for a blank or unreadable one.
TDateTime DataDoTexto(const std::string& texto) {
  TDateTime data = 0;
  if (!TryStrToDate(texto, data)) return 0;
  return data;
}

}  // namespace

TContrT15_RESE::TContrT15_RESE(TRulesData& data) : data_(data), query_(data.RulesDatabase()) {}

bool TContrT15_RESE::Recusa(const char* mensagem, int32_t foco) {
  MSG_Mensagem = mensagem;
  MSG_Foco = foco;
  return false;
}

bool TContrT15_RESE::ValidarCadastro(const std::string& vNumLeitor, const std::string& vNumAcervo,
                                     const std::string& vData, const std::string& vValidade1,
                                     const std::string& vValidade2) {
  // Clears what an earlier refusal left, so the fields describe this call only.
  MSG_Mensagem.clear();
  MSG_Foco = 0;
  const int32_t leitor = NumeroDoFiltro(vNumLeitor);
  const int32_t acervo = NumeroDoFiltro(vNumAcervo);
  const TDateTime data = DataDoTexto(vData);
  const TDateTime inicio = DataDoTexto(vValidade1);
  const TDateTime fim = DataDoTexto(vValidade2);
  if (leitor == 0) return Recusa("O leitor precisa ser informado.", kFocoLeitor);
  if (data == 0) return Recusa("A data da reserva precisa ser informada.", kFocoData);
  // Today itself passes. The test for 0 has to come first, or a blank date would be reported as a
  // past one.
  if (data_.RulesToday() > data)
    return Recusa("Não é possível realizar agendamento com data retroativa.", kFocoData);
  if (acervo == 0) return Recusa("O item do acervo precisa ser informado.", kFocoItem);
  if (inicio == 0) return Recusa("A data inicial da reserva precisa ser informada.", kFocoInicio);
  if (fim == 0) return Recusa("A data final da reserva precisa ser informada.", kFocoFim);
  if (inicio < data)
    return Recusa("A data do agendamento não pode ser anterior a data da reserva.", kFocoInicio);
  // Equal days pass, which makes a reservation of one day.
  if (inicio > fim)
    return Recusa("A data final da reserva precisa ser posterior à inicial.", kFocoFim);
  // The reader's own reservations do not count. If another reader holds days 10 to 12, asking for
  // 12 to 15 is refused because day 12 is shared, while 13 to 15 passes.
  if (!PeriodoLivre(query_.Open(ReservasDoItem(acervo)), leitor, inicio, fim))
    return Recusa("Já existe um agendamento deste item do acervo para o período informado.",
                  kFocoItem);
  return true;
}
