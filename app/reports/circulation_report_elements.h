// The pieces the circulation reports, the overdue letter and the fine lists lay out alike: a
// number joined to a name ("000045 - Título 45"), the place of a column in a heading, and a
// bold count under its caption.
#pragma once

#include <string>

#include "app/reports/report_elements.h"

class TReportGroup;

// The six-digit `number_field`, " - " and `name_field` of the row, in Courier `size`.
TRowText* AddNumberAndName(TReportBand& band, const std::string& name, TMmRect box,
                           const std::string& number_field, const std::string& name_field,
                           double size = 9);
// The left edge of `word` in a Courier `size` heading (characters, not bytes, count).
double ColumnOf(const std::string& heading, const std::string& word, double size = 9);
// The caption, bold, and after it the number of rows printed in `group` (the whole report
// without one), in the format "###,###".
TReportCalc* AddCount(TReportBand& band, double top, const std::string& caption,
                      const TReportGroup* group = nullptr);
// The due date, or "* Devolução para " and the due date of a line not yet returned.
TRowText* AddDueNote(TReportBand& band, TMmRect box, TTextAlign align = TTextAlign::kLeft);
