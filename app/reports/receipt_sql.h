// The statements of the loan receipt and the return receipt for a loan number and (loan receipt
// only) a loan line, 0 meaning every line.
#pragma once

#include <cstdint>

#include "app/reports/report_sql.h"

TReportSql LoanReceiptSql(int32_t loan_number, int32_t line_number);
TReportSql ReturnReceiptSql(int32_t loan_number);
