// TReportElement: one thing a band draws (a text, a line, a picture, a barcode ...), placed in
// millimetres from the band's top-left corner. A screen's before-print handler may change an
// element between band instances (caption, visibility, position); the layout pass reads it when
// the band is placed.
//
// A late element is drawn only after the whole run, with the value it holds then: the page
// count, or a value a handler sets after the band that shows it (a page header showing what the
// summary learnt).
#pragma once

#include <string>
#include <vector>

#include "platform/report/report_document.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

class TDataSet;
class TField;

// What an element sees when it is drawn.
struct TEmitContext {
  TDataSet* dataset = nullptr;  // on the band's row; nullptr for a report without data
  const TFormatSettings* format = nullptr;
  TDateTime print_date = 0;
  int page_number = 0;  // from 1
  int page_count = 0;   // known only when late elements are drawn
};

class TReportElement {
 public:
  TReportElement(std::string name, TMmRect box) : name_(std::move(name)), box_(box) {}
  virtual ~TReportElement() = default;
  TReportElement(const TReportElement&) = delete;
  TReportElement& operator=(const TReportElement&) = delete;

  const std::string& Name() const { return name_; }
  const TMmRect& Box() const { return box_; }
  void SetBox(const TMmRect& box) { box_ = box; }
  void SetLeft(double left) { box_.left = left; }
  void SetTop(double top) { box_.top = top; }
  void SetWidth(double width) { box_.width = width; }
  void SetHeight(double height) { box_.height = height; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  virtual bool Late() const { return late_; }
  void SetLate(bool value) { late_ = value; }

  // The height the element takes on this row; more than its box when it stretches.
  virtual double NeededHeight(const TEmitContext& context) const {
    (void)context;
    return box_.height;
  }
  // Appends the element's draw items for the box `at` (its box moved onto the page, its height
  // the needed height).
  virtual void Emit(const TEmitContext& context, const TMmRect& at,
                    std::vector<TDrawItem>& out) const = 0;

 protected:
  // The field named `name` on the context's row; nullptr without data. Raises the framework's
  // error for a name the dataset does not have.
  static TField* FieldOf(const TEmitContext& context, const std::string& name);

 private:
  std::string name_;
  TMmRect box_;
  bool visible_ = true;
  bool late_ = false;
};
