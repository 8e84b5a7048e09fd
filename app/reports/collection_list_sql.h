// The statements of the collection lists, by the screens' choices: `order` is the index of the
// " Classificado por " group; a lookup's key is given when its combo holds a row, and adds its
// equality line and parameter.
#pragma once

#include <cstdint>
#include <optional>

#include "app/reports/report_sql.h"

TReportSql Form400Sql(int order);
TReportSql Form402Sql(TKey publisher, TKey classification);
TReportSql Form405Sql(int order, TKey author, TKey classification);
TReportSql Form408Sql(int order, TKey author, TKey publisher);
TReportSql Form409Sql(TKey author, TKey publisher);
TReportSql Form410Sql(int order, TKey publisher, TKey classification);
TReportSql Form415Sql(int order, TKey item_type, TKey classification);
TReportSql Form416Sql(int order, TKey item_type, TKey classification);
TReportSql Form417Sql(TKey classification);
TReportSql Form420Sql(int order, TKey item_type, TKey classification);
TReportSql Form422Sql(int order, TKey item_type, TKey classification);
TReportSql Form425Sql(int order);
TReportSql Form430Sql(int order);
TReportSql Form435Sql(int order);
TReportSql Form438Sql(int order);
