// The statements of the circulation reports, the overdue letter, the fine lists and the item
// record sheet, by the screens' choices: a lookup's key is given when its combo holds a row and
// adds its equality line and parameter; dates are the screens' date edits (or today).
#pragma once

#include <cstdint>
#include <optional>

#include "app/reports/report_sql.h"

// The items on loan now. `which` is the index of " Selecionar somente " (0 overdue, 1 not yet
// due, 2 all), compared with `today`; `by_class` is "Separar por turma".
struct TOnLoanChoice {
  TKey item_type, reader, item, class_;
  int which = 2;
  bool by_class = true;
  TDateTime today = 0;
};
TReportSql Form450Sql(const TOnLoanChoice& choice);

// The histories and the most-lent titles of the period [start, end] (loan dates).
TReportSql Form455Sql(TDateTime start, TDateTime end, TKey item_type, TKey reader);
TReportSql Form456Sql(TDateTime start, TDateTime end, TKey item);
TReportSql Form457Sql(TDateTime start, TDateTime end, TKey reader);
TReportSql Form458Sql(TDateTime start, TDateTime end, TKey class_);
TReportSql Form460Sql(TDateTime start, TDateTime end, TKey item_type);
// The reservations that share a day with the period.
TReportSql Form465Sql(TDateTime start, TDateTime end, TKey item_type, TKey reader);

// The open lines due on or before `until`, one letter per reader number.
TReportSql Form495Sql(TDateTime until, TKey item_type, TKey reader);

// The fines of the returns of the period, unpaid (`paid` false) or paid; a class wins over a
// reader.
TReportSql FineListSql(bool paid, TDateTime start, TDateTime end, TKey class_, TKey reader);

// The item record sheet's one statement (its client dataset's command text) with the two
// numbers of the range.
TReportSql Form440Sql(int32_t first, int32_t last);
