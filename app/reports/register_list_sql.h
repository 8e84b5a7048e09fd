// The statements of the register lists, by the screens' filter choices: `order` is the index of
// the screen's " Classificado por " group, `which` the index of " Imprimir Somente " (0 the
// active readers, 1 the deactivated, 2 all), a reader number of 0 means every reader.
#pragma once

#include <cstdint>

#include "app/reports/report_sql.h"

TReportSql Form300Sql(int order, int which);
TReportSql Form302Sql(int month);
TReportSql Form305Sql(int order, int32_t reader);
TReportSql Form310Sql();
TReportSql Form320Sql(int order);
TReportSql Form330Sql();
TReportSql Form340Sql();
