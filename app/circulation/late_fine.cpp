/*
 * Works out how late a loan line is and writes amounts as screen text.
 */
#include "app/circulation/late_fine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/core/shared_routines.h"
#include "platform/rtl/number_text.h"

TAtraso CalculaAtraso(TDateTime previsao, TDateTime hoje, double multaDia) {
  TAtraso atraso;
  if (hoje - previsao <= 0) return atraso;
  // Due on the 10th and seen on the 13th at 0.50 a day gives 3 days and 1.50.
  atraso.dias = DaysDiff(previsao, hoje);
  atraso.multa = static_cast<double>(atraso.dias) * multaDia;
  atraso.presente = multaDia != 0 && atraso.multa != 0;
  return atraso;
}

std::string FormataMulta(double valor) {
  // Nine significant digits first, then the picture with its two decimals.
  char texto[40];
  std::snprintf(texto, sizeof texto, "%.8e", valor);
  return FormatFloat("#,##0.00", std::strtod(texto, nullptr));
}
