// The lateness of an open loan line on a given day, shared by the returns and the renewals: the
// whole days past the due date, the fine for them at the fine per day (kept as computed, not
// rounded to cents) and whether there is a fine to speak of at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

struct TAtraso {
  int64_t dias = 0;
  double multa = 0;
  // A fine per day other than 0 and a fine other than 0.
  bool presente = false;
};

// A line due `previsao`, looked at on `hoje`, at `multaDia` per day late. Due today or later: no
// days, no fine.
TAtraso CalculaAtraso(TDateTime previsao, TDateTime hoje, double multaDia);

// An amount as the screens write it: thousands separated, two decimals, at most nine significant
// digits, with the number settings chosen at start-up ("0,50", "1.234,50").
std::string FormataMulta(double valor);
