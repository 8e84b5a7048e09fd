// TReportBand: a horizontal strip of a report printed once per occasion (a page header per page,
// a detail per row, a group header per group ...), holding its elements. Heights are in
// millimetres and fixed, except that a band set to shrink takes the height of its lowest visible
// element, and a band grows with a stretching memo (the elements below the memo move down with
// it).
//
// BeforePrint runs before every instance of the band, on the row the instance belongs to; the
// handler may read the row, set captions, hide elements, move them, or hide the whole band.
//
// TReportGroup: a break on a field's value, with a header before the first row of each value and
// a footer after its last. A kept-together group moves to a fresh page when it does not fit where
// it starts and fits on a fresh page, and otherwise breaks across pages; a group may also start
// every value on a new page. Headers are not repeated on a group's following pages.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/report_element.h"

class TReportBand {
 public:
  explicit TReportBand(double height = 0) : height_(height) {}
  TReportBand(const TReportBand&) = delete;
  TReportBand& operator=(const TReportBand&) = delete;

  double Height() const { return height_; }
  void SetHeight(double height) { height_ = height; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  bool ShrinkToElements() const { return shrink_; }
  void SetShrinkToElements(bool value) { shrink_ = value; }

  // Adds an element the band owns: band.Add<TReportText>("ppTitulo", TMmRect{...}).
  template <class T, class... Args>
  T* Add(Args&&... args) {
    auto element = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = element.get();
    elements_.push_back(std::move(element));
    return raw;
  }
  // The element named `name`; nullptr when the band has none.
  TReportElement* Find(const std::string& name) const;
  template <class T>
  T* FindAs(const std::string& name) const {
    return dynamic_cast<T*>(Find(name));
  }
  const std::vector<std::unique_ptr<TReportElement>>& Elements() const { return elements_; }

  std::function<void(TReportBand&)> BeforePrint;

 private:
  double height_;
  bool visible_ = true;
  bool shrink_ = false;
  std::vector<std::unique_ptr<TReportElement>> elements_;
};

struct TGroupOptions {
  bool keep_together = false;
  bool new_page = false;  // each value of the break field starts a page
};

class TReportGroup {
 public:
  TReportGroup(std::string break_field, TGroupOptions options)
      : break_field_(std::move(break_field)), options_(options) {}
  TReportGroup(const TReportGroup&) = delete;
  TReportGroup& operator=(const TReportGroup&) = delete;

  const std::string& BreakField() const { return break_field_; }
  const TGroupOptions& Options() const { return options_; }
  void SetOptions(const TGroupOptions& options) { options_ = options; }
  TReportBand& Header() { return header_; }
  TReportBand& Footer() { return footer_; }

 private:
  std::string break_field_;
  TGroupOptions options_;
  TReportBand header_;
  TReportBand footer_;
};
