/*
 * Builds the queries behind the two receipts, one row per loan line, with the numbers passed as
 * named parameters. Both use inner joins, so a line whose reader, class or title has no match is
 * left out, as are rows with an exclusion mark.
 */
#include "app/reports/receipt_sql.h"

TReportSql LoanReceiptSql(int32_t loan_number, int32_t line_number) {
  TReportSql sql;
  sql.Add({"Select T09_Titulo, T11_Previsao, T11_NumAcervo, T04_NumLeitor, T04_Leitor, ",
           "       T13_Data, T16_Turma ",
           "From T13_MOVM, T04_LEIT, T11_MOVI, T09_ACER, T16_TURM ",
           "Where T13_Exclusao is Null ",
           "  and  T11_Exclusao is Null ",
           "  and  T13_NumLeitor     = T04_NumLeitor ",
           "  and  T13_NumEmprestimo = T11_NumEmprestimo ",
           "  and  T11_NumAcervo     = T09_NumAcervo ",
           "  and  T04_NumTurma      = T16_NumTurma ",
           "  and  T13_NumEmprestimo = :P0                "});
  if (line_number > 0) sql.Add("and  T11_NumMovimento = :P1               ").Integer("P1", line_number);
  sql.Integer("P0", loan_number);
  return sql;
}

TReportSql ReturnReceiptSql(int32_t loan_number) {
  TReportSql sql;
  // Only lines with T11_Devolucao filled are returned. qMulta is the amount still open: a
  // T11_Multa of 5 gives 5 while T11_PgtoMulta is null and 0 once it is set.
  sql.Add({"Select T09_Titulo, T11_Previsao, T11_Devolucao, T11_NumAcervo, T04_NumLeitor, ",
           "       T16_Turma, T04_Leitor, T11_Multa, T11_PgtoMulta, T13_Data, ",
           "       Case When T11_PgtoMulta is Null Then T11_Multa Else 0 End as qMulta ",
           "From T13_MOVM, T04_LEIT, T11_MOVI, T09_ACER, T16_TURM ",
           "Where T13_Exclusao is Null ",
           "  and  T11_Exclusao is Null ",
           "  and  T11_Devolucao is not Null ",
           "  and  T13_NumLeitor     = T04_NumLeitor ",
           "  and  T13_NumEmprestimo = T11_NumEmprestimo ",
           "  and  T11_NumAcervo     = T09_NumAcervo ",
           "  and  T04_NumTurma      = T16_NumTurma ",
           "  and  T13_NumEmprestimo = :P0 "});
  sql.Integer("P0", loan_number);
  return sql;
}
