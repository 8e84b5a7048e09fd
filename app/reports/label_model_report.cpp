/*
 * Turns a label model into a report whose detail band is one label. BuildModelReport sets the page
 * from the measures, then adds an element to the band for each object it can print. Texts,
 * barcodes and images use the platform's elements; lines, rectangles and tables use the two
 * classes here, whose Emit appends draw items at the place it is given. Field names are looked up
 * in the data set while the report is built, so the data set must have its fields by then.
 */
#include "app/reports/label_model_report.h"

#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/report/report_barcode.h"
#include "platform/report/report_image.h"
#include "platform/report/report_shapes.h"
#include "platform/report/report_text.h"

namespace {

// A line or a rectangle drawn with the object's own pen. A line runs along the longer side of
// its box (the editor draws them across or down).
class TModelPen : public TReportElement {
 public:
  TModelPen(const TModelObject& object, TMmRect box)
      : TReportElement("", box), line_(object.kind == TModelKind::kLine), pen_(object.pen_width) {}
  void Emit(const TEmitContext&, const TMmRect& at, std::vector<TDrawItem>& out) const override {
    TDrawItem item;
    item.kind = line_ ? TDrawKind::kLine : TDrawKind::kFrame;
    item.pen_mm = pen_;
    item.box = at;
    if (line_) {
      if (at.width >= at.height)
        item.box.height = 0;
      else
        item.box.width = 0;
    }
    out.push_back(std::move(item));
  }

 private:
  bool line_;
  double pen_;
};

// A grid of cells, each a fixed text or a field of the row.
class TModelTable : public TReportElement {
 public:
  TModelTable(const TModelObject& object, TMmRect box, const TDataSet* data)
      : TReportElement("", box), object_(object) {
    // Works on the table's own copy, so the model keeps its field names. A cell whose field is
    // cleared here falls back to its fixed text; without a data set that holds for all cells.
    for (TModelCell& cell : object_.cells)
      if (!cell.field.empty() && !(data && data->FindField(cell.field))) cell.field.clear();
  }
  void Emit(const TEmitContext& context, const TMmRect& at,
            std::vector<TDrawItem>& out) const override {
    // An object's default grid is 0 by 0; the minimum of 1 keeps the divisions below from dividing
    // by zero.
    const int rows = std::max(1, object_.rows), columns = std::max(1, object_.columns);
    const double w = at.width / columns, h = at.height / rows;
    auto line = [&](TMmRect box) {
      TDrawItem item;
      item.kind = TDrawKind::kLine;
      item.pen_mm = object_.pen_width;
      item.box = box;
      out.push_back(std::move(item));
    };
    // One line more than there are rows, which closes the outer edge: 3 rows take 4 lines.
    for (int r = 0; r <= rows; ++r) line({at.left, at.top + r * h, at.width, 0});
    for (int c = 0; c <= columns; ++c) line({at.left + c * w, at.top, 0, at.height});
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const size_t index = static_cast<size_t>(r * columns + c);
        if (index >= object_.cells.size()) continue;
        const TModelCell& cell = object_.cells[index];
        const TField* field = FieldOf(context, cell.field);
        // A field with an empty value leaves the cell blank; the fixed text does not step in for
        // it.
        std::string text = field ? field->DisplayText() : cell.text;
        if (text.empty()) continue;
        TDrawItem item;
        item.kind = TDrawKind::kText;
        item.lines = {std::move(text)};
        item.font = TReportFont{object_.font.name, object_.font.size, object_.font.bold,
                                object_.font.italic};
        item.align = object_.align;
        // Keeps the text off the grid lines by 0.5 mm at the sides and 0.3 mm above and below: a
        // 20 x 5 cell leaves 19 x 4.4 for its text.
        item.box = {at.left + c * w + 0.5, at.top + r * h + 0.3, w - 1, h - 0.6};
        out.push_back(std::move(item));
      }
  }

 private:
  TModelObject object_;
};

// `field` is the name already checked against the data, which is why it is passed beside the
// object; empty means the caption prints.
void AddText(TReportBand& band, const TModelObject& object, const std::string& field) {
  TReportText* text = object.kind == TModelKind::kParagraph
                          ? band.Add<TReportMemo>("", object.box)
                          : band.Add<TReportText>("", object.box);
  text->SetFont(TReportFont{object.font.name, object.font.size, object.font.bold,
                            object.font.italic});
  text->SetAlignment(object.align);
  text->SetCaption(object.text);
  if (!field.empty()) text->SetDataField(field);
}

}  // namespace

void BuildModelReport(const TLabelModel& model, TReport& report, TDataSource* source) {
  const TModelMeasure& m = model.Measure;
  // With the default measures a step is 35 + 4 = 39 mm. Seven steps take 273, and 297 - 10 - 273
  // leaves a bottom margin of 14 mm.
  const double step_down = m.label_height + m.gap_vertical;
  TPageSetup& page = report.Page();
  page = TPageSetup{};
  page.width = m.page_width;
  page.height = m.page_height;
  page.margin_left = m.margin_left;
  page.margin_top = m.margin_top;
  page.margin_right = 0;
  // The bottom margin leaves room for exactly NuHor labels down a column.
  page.margin_bottom = std::max(0.0, m.page_height - m.margin_top - m.NuHor * step_down);
  page.columns = std::max(1, m.NuVer);
  // The gap belongs to the column, also to the last one: by default 5 + 3 * (60 + 4) = 197 mm of
  // the 210 are used.
  page.column_width = m.label_width + m.gap_horizontal;
  report.SetJobName(m.name);
  report.PageHeader().SetVisible(false);
  report.PageFooter().SetVisible(false);
  report.SetDataSource(source);

  const TDataSet* data = source ? source->DataSet() : nullptr;
  // Empty both when the object names no field and when the data lacks it; the cases below look at
  // object.field first to tell the two apart.
  auto known = [&](const std::string& field) {
    return !field.empty() && data && data->FindField(field) ? field : std::string();
  };
  TReportBand& label = report.Detail();
  label.SetHeight(step_down);
  // The frame has the label's own size; the band is taller by the vertical gap.
  if (m.frame) label.Add<TReportShape>("", TMmRect{0, 0, m.label_width, m.label_height});
  for (const TModelObject& object : model.Objects) {
    switch (object.kind) {
      case TModelKind::kText:
      case TModelKind::kSymbol:
      case TModelKind::kParagraph:
        // A field the data lacks prints nothing rather than its name.
        if (!object.field.empty() && known(object.field).empty()) break;
        AddText(label, object, known(object.field));
        break;
      case TModelKind::kBarcode: {
        if (!object.field.empty() && known(object.field).empty()) break;
        auto* barcode = label.Add<TReportBarcode>("", object.box);
        barcode->Style().symbology = object.symbology;
        barcode->Style().text_font = TReportFont{object.font.name, object.font.size};
        barcode->SetData(object.text);
        barcode->SetDataField(known(object.field));
        break;
      }
      case TModelKind::kLine:
      case TModelKind::kRect:
        label.Add<TModelPen>(object, object.box);
        break;
      case TModelKind::kImage: {
        auto* image = label.Add<TReportImage>("", object.box);
        // Unlike a text, an image whose field is unknown still prints, from the picture stored in
        // the model.
        if (!known(object.field).empty())
          image->SetDataField(object.field);
        else
          image->SetBytes(object.picture);
        break;
      }
      case TModelKind::kTable:
        label.Add<TModelTable>(object, object.box, data);
        break;
    }
  }
}
