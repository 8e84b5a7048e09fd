#include "app/circulation/reservation_overlap.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/field.h"

TReportSql ReservasDoItem(int32_t pNumAcervo) {
  TReportSql sql;
  sql.Add({"Select * From T15_RESE     ", "Where ", "T15_Exclusao is Null   and ",
           "T15_NumLeitor  > 0     and ", "T15_NumAcervo  = :P0       ",
           "order by T15_Data          "});
  return sql.Integer("P0", pNumAcervo);
}

bool PeriodoLivre(TDataSet& reservas, int32_t pNumLeitor, TDateTime vValidade1,
                  TDateTime vValidade2) {
  const TDateTime first = DateOf(std::min(vValidade1, vValidade2));
  const TDateTime last = DateOf(std::max(vValidade1, vValidade2));
  TField* reader = reservas.FieldByName("T15_NumLeitor");
  TField* from = reservas.FieldByName("T15_Validade1");
  TField* to = reservas.FieldByName("T15_Validade2");
  for (reservas.First(); !reservas.Eof(); reservas.Next()) {
    if (reader->AsInteger() == pNumLeitor || from->IsNull() || to->IsNull()) continue;
    // A reservation is every day from its first to its last; one whose last day comes first is
    // empty. It conflicts when it shares a day with the period asked.
    const TDateTime reservedFrom = DateOf(from->AsDateTime());
    const TDateTime reservedTo = DateOf(to->AsDateTime());
    if (reservedFrom <= reservedTo && reservedFrom <= last && first <= reservedTo) return false;
  }
  return true;
}
