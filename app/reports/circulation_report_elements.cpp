/*
 * Adds ready-made texts and counters to report bands; the row texts are functions evaluated
 * against a data row, so they hold field names and not values.
 */
#include "app/reports/circulation_report_elements.h"

#include "app/core/shared_routines.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/report/report_font.h"
#include "platform/rtl/date_text.h"

TRowText* AddNumberAndName(TReportBand& band, const std::string& name, TMmRect box,
                           const std::string& number_field, const std::string& name_field,
                           double size) {
  // The names are captured by copy because the function outlives this call.
  return AddRowText(
      band, name, box,
      [number_field, name_field](TDataSet& row) {
        return SixDigits(row, number_field) + " - " + FieldText(row, name_field);
      },
      size);
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes. In "Título Autor", "Autor"
// starts at byte 8 but gives Col(7, size). A word not found gives the heading's full length.
double ColumnOf(const std::string& heading, const std::string& word, double size) {
  const size_t at = heading.find(word);
  int chars = 0;
  for (size_t i = 0; i < at && i < heading.size(); ++i)
    if ((static_cast<unsigned char>(heading[i]) & 0xC0) != 0x80) ++chars;
  return Col(chars, size);
}

TReportCalc* AddCount(TReportBand& band, double top, const std::string& caption,
                      const TReportGroup* group) {
  TReportText* label = AddLabel(band, "ppTotalTexto", {0, top, 150, 4.5}, caption, 10, true);
  // The caption's measured width plus 2 mm is both the label's width and the counter's left edge.
  const double left = TextWidthMm(label->Font(), caption) + 2;
  label->SetWidth(left);
  auto* count = band.Add<TReportCalc>("ppTotal", TMmRect{left, top, 30, 4.5}, TCalcKind::kCount,
                                      group);
  count->Font() = label->Font();
  count->SetDisplayFormat("###,###");
  return count;
}

TRowText* AddDueNote(TReportBand& band, TMmRect box, TTextAlign align) {
  return AddRowText(
      band, "frPrevisao", box,
      [](TDataSet& row) -> std::string {
        // A returned item gets an empty text, so the due date is read only for open loans.
        if (!row.FieldByName("T11_Devolucao")->IsNull()) return {};
        return "* Devolução para " +
               FormatDateTime("dd/mm/yyyy", row.FieldByName("T11_Previsao")->AsDateTime());
      },
      9, align);
}
