// Whether another reader's reservation takes an item on some day of a period: the statement of
// the item's live reservations and the test of a period against them, shared by the reservation
// rule (on a query of its own) and the data module's ConsultaReserva (on Query0, where the loan
// screens read it).
#pragma once

#include <cstdint>

#include "app/reports/report_sql.h"
#include "platform/rtl/date_time.h"

class TDataSet;

// The live reservations of the item by readers above 0, by reservation date.
TReportSql ReservasDoItem(int32_t pNumAcervo);

// Over the open result of ReservasDoItem: False when a reservation of a reader other than
// pNumLeitor shares any day with vValidade1..vValidade2. Dates compare as whole days; a period
// given latest-first starts at its earlier date; a reservation whose last day comes before its
// first is empty, one without both dates takes no day.
bool PeriodoLivre(TDataSet& reservas, int32_t pNumLeitor, TDateTime vValidade1,
                  TDateTime vValidade2);
