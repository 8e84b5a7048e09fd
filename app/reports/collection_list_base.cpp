/*
 * Provides the shared parts of the collection lists: optional lookups, Courier 9 cells placed by
 * character column, captions, a collapsing second line and a group that carries the column
 * heading. The lookup methods store their combos in members, so a lookup has to be added before
 * its combo is passed to NamedGroup. What depends on the row or on the chosen filter is worked out
 * in handlers that run before a band prints, not when the layout is built.
 */
#include <QPushButton>

#include "app/core/data_module.h"
#include "app/reports/collection_lists.h"
#include "app/reports/report_elements.h"
#include "platform/data/data_source.h"
#include "platform/report/report_shapes.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/radio_group.h"

TCollectionList::TCollectionList(const std::string& caption, const std::string& title,
                                 QWidget* parent)
    : TListScreen(caption, title, "Itens do acervo não encontrados.", parent) {}

// A list without the radio group counts as order 0, so a statement can ask without testing for it.
int TCollectionList::Order() const { return RadioGroup1 ? RadioGroup1->ItemIndex() : 0; }

void TCollectionList::AddAuthorLookup() {
  T05_NUMAUTOR = AddLookup("T05_NUMAUTOR", " Informe o nome do autor (opcional) ", "T05_AUTO");
}

void TCollectionList::AddPublisherLookup(const char* caption) {
  T06_NUMEDITORA = AddLookup("T06_NUMEDITORA", caption, "T06_EDIT");
}

void TCollectionList::AddClassificationLookup() {
  T07_NUMCLASSIFIC = AddLookup("T07_NUMCLASSIFIC",
                               " Informe a classificação literária (opcional) ", "T07_CLAS");
}

void TCollectionList::AddItemTypeLookup() {
  T08_NUMTIPOITEM = AddLookup("T08_NUMTIPOITEM", " Informe o tipo do item (opcional) ", "T08_TIPO");
}

TReportText* TCollectionList::Field(TReportBand& band, const char* field, int at, int chars,
                                    double top, TTextAlign align, const std::string& format) {
  return AddField(band, field, {Col(at), top, Col(chars), 4.2}, 9, align, format);
}

TReportText* TCollectionList::Number(TReportBand& band, int at, double top) {
  // Six characters wide, exactly the digits that SixDigits makes.
  return AddRowText(band, "ppNumAcervo", {Col(at), top, Col(6), 4.2},
                    [](TDataSet& row) { return SixDigits(row, "T09_NumAcervo"); }, 9,
                    TTextAlign::kRight);
}

TReportText* TCollectionList::GroupCaption(TReportBand& band, const char* field) {
  TReportText* text = AddField(band, field, {0, 1, 110, 4.5}, 10);
  text->Font().bold = true;
  text->Font().underline = true;
  return text;
}

TReportText* TCollectionList::FilterCaption(TReportBand& band, const std::string& name) {
  // Begins at 110, where GroupCaption's box ends, and reaches the right margin at 186. The text is
  // empty until NamedGroup's handler sets it.
  TReportText* text = AddLabel(band, name, {110, 1, 76, 4.5}, "", 10, true);
  text->Font().underline = true;
  text->SetAlignment(TTextAlign::kRight);
  return text;
}

void TCollectionList::SecondLine(TReportBand& band, std::vector<TReportText*> fields,
                                 TReportLine* separator) {
  band.SetShrinkToElements(true);
  // Assigning the handler replaces one set earlier on this band. The list of fields is copied into
  // it, since it runs after this method has returned.
  band.BeforePrint = [this, fields, separator](TReportBand&) {
    TDataSet& row = *DataSource1->DataSet();
    bool any = false;
    for (TReportText* field : fields) {
      const bool shown = !FieldText(row, field->DataField()).empty();
      field->SetVisible(shown);
      any = any || shown;
    }
    // With at least one field shown the line goes below the second row, at 7.938, twice the 3.969
    // used when all are empty and the band shrinks to one row.
    if (separator) separator->SetTop(any ? 7.938 : 3.969);
  };
}

TReportLine* TCollectionList::Separator(TReportBand& band, double top) {
  return band.Add<TReportLine>("ppLinha", TMmRect{0, top, 186, 0.2});
}

void TCollectionList::Landscape() {
  ppReport1.Page().column_width = 273;
  // The elements are looked up by name, and the result is used without a test, so both must exist
  // in the header under these names.
  for (const char* name : {"ppLinhaTopo", "ppLinhaCabecalho"})
    Header().Find(name)->SetWidth(273);
  ppData->SetLeft(213);
  ppPagina->SetLeft(213);
  TReportBand& footer = ppReport1.PageFooter();
  footer.Find("ppLinhaRodape")->SetWidth(273);
  ppRodape->SetWidth(273);
}

TReportGroup& TCollectionList::NamedGroup(const char* field, const char* filter_name,
                                          TDBLookupCombo* filter, const std::string& heading) {
  // The page header ends under its line: the column heading stands in the group's header.
  Header().SetHeight(15);
  TReportGroup& group = ppReport1.AddGroup(field, TGroupOptions{true, false});
  TReportBand& header = group.Header();
  header.SetHeight(14);
  GroupCaption(header, field);
  TReportText* chosen = FilterCaption(header, filter_name);
  AddHeading(header, 6.5, heading);
  // The combo's text is read each time the header prints, so it shows the current choice. `filter`
  // is kept as a pointer and must not be null.
  header.BeforePrint = [chosen, filter](TReportBand&) {
    chosen->SetCaption(filter->DisplayText());
  };
  return group;
}
