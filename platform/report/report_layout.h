// TReportLayout: the one pass that turns a TReport and its rows into a TReportDocument.
//
// Bands are placed down the page from the top margin: the page header when a page opens (on the
// row that first goes on the page), then group headers, details and group footers in the columns
// of the flow area, the summary after the last row, and the page footer at the bottom of each
// page when the page is done. A band that does not fit moves to the next column or page; a band
// taller than an empty page is placed there anyway, so every step makes progress.
//
// A kept-together group is laid out where it starts; when it overflows, the pass goes back to
// the group's start (pages, rows, counts and sums as they were there) and lays it out on a fresh
// page; when it overflows even there, the pass goes back once more and lets it break where it
// started. So a group is laid out at most three times, and the pass ends.
//
// Late elements (page counts, values known only at the end) are remembered with their place and
// drawn when every page exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/report/report.h"

class TDataSet;
class TReportCalc;

class TReportLayout {
 public:
  explicit TReportLayout(TReport& report);
  TReportDocument Run();

 private:
  struct LateRef {
    const TReportElement* element;
    int page;
    TMmRect box;
  };
  // A band instance drawn at the band's origin.
  struct Prepared {
    bool visible = false;
    double height = 0;
    std::vector<TDrawItem> items;
    std::vector<LateRef> late;
  };
  struct Snapshot {
    size_t pages = 0;
    size_t items_on_last_page = 0;
    bool page_open = false;
    int column = 0;
    double y = 0, flow_top = 0;
    size_t late = 0;
    TBookmark bookmark;
    std::vector<std::optional<std::string>> keys;
    std::vector<std::pair<double, int64_t>> calcs;
  };
  enum class KeepMode { kWhereItStarts, kOnFreshPage, kBreaking };
  struct Keep {
    int level;
    KeepMode mode;
    bool started_at_top;
    bool relaying;  // the group is being laid out again from its snapshot
    Snapshot snapshot;
  };
  enum class Step { kDone, kRelayout };

  TEmitContext Context() const;
  Prepared PrepareBand(TReportBand& band);
  void Put(Prepared& band, double left, double top);
  Step Place(TReportBand& band);
  void OpenPage();
  void ClosePage();
  void NextColumnOrPage();
  bool AtColumnTop() const;
  double FlowBottom() const;
  double ColumnLeft() const;

  Step ProcessRow();
  Step GroupHeader(int level);
  Step GroupFooter(int level);
  std::string KeyOf(int level) const;
  Snapshot Take() const;
  void Restore(const Snapshot& snapshot);
  void ResolveLate();

  TReport& report_;
  TDataSet* dataset_ = nullptr;  // open and read row by row; nullptr prints one detail
  TDateTime print_date_ = 0;
  TReportDocument document_;
  bool page_open_ = false;
  int column_ = 0;
  double y_ = 0;         // where the next band goes, mm from the paper's top
  double flow_top_ = 0;  // the top of the columns on the open page
  std::vector<LateRef> late_;
  std::vector<std::optional<std::string>> keys_;  // the current value of each group
  std::vector<TReportCalc*> calcs_;
  std::optional<Keep> keep_;
};
