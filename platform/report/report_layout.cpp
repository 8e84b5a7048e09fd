/*
 * Turns the rows of a dataset into pages of positioned draw items. For each row ProcessRow prints
 * the headers, the detail and the footers that fall due, all through Place, which prepares a band,
 * finds it room and puts it on the page. A kept-together group is laid out by trial: its starting
 * state is saved, and on overflow kRelayout travels back to Run, which restores that state and
 * replays the rows. Late elements are only noted with page and box until ResolveLate. An object
 * serves a single run, since Run does not clear late_.
 */
#include "platform/report/report_layout.h"

#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/report/report_text.h"

namespace {

// Positions are sums of millimetre fractions; a band that ends this close to the limit fits.
constexpr double kEpsilonMm = 1e-6;

// Holds a dataset's linked controls back while the report walks it.
class ControlsDisabled {
 public:
  // Accepts nullptr, for a run without an open dataset. The destructor keeps the two calls paired
  // even when a handler throws.
  explicit ControlsDisabled(TDataSet* dataset) : dataset_(dataset) {
    if (dataset_) dataset_->DisableControls();
  }
  ~ControlsDisabled() {
    if (dataset_) dataset_->EnableControls();
  }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  TDataSet* dataset_;
};

// The order collected here is also the order of the totals in a Snapshot.
void CollectCalcs(const TReportBand& band, std::vector<TReportCalc*>& calcs) {
  for (const auto& element : band.Elements())
    if (auto* calc = dynamic_cast<TReportCalc*>(element.get())) calcs.push_back(calc);
}

}  // namespace

TReportLayout::TReportLayout(TReport& report) : report_(report) {}

TReportDocument TReportLayout::Run() {
  // Comes first, as the handler may change the paper, the data source or the groups read below.
  if (report_.BeforeRun) report_.BeforeRun(report_);
  print_date_ = report_.PrintDate();
  document_ = TReportDocument{};
  document_.title = report_.JobName();

  TDataSet* source = report_.DataSource() ? report_.DataSource()->DataSet() : nullptr;
  const bool has_source = report_.DataSource() != nullptr;
  dataset_ = source && source->Active() ? source : nullptr;
  ControlsDisabled guard(dataset_);

  const auto& groups = report_.Groups();
  keys_.assign(groups.size(), std::nullopt);
  calcs_.clear();
  for (const auto& group : groups) {
    CollectCalcs(group->Header(), calcs_);
    CollectCalcs(group->Footer(), calcs_);
  }
  for (TReportBand* band : {&report_.PageHeader(), &report_.Detail(), &report_.PageFooter(),
                            &report_.Summary()})
    CollectCalcs(*band, calcs_);
  for (TReportCalc* calc : calcs_) calc->Reset();

  // Without a data source the detail prints once; a source whose dataset is closed has no rows.
  if (dataset_) dataset_->First();
  bool more = !has_source || (dataset_ && !dataset_->Eof());
  while (more) {
    if (ProcessRow() == Step::kRelayout) {
      Keep& keep = *keep_;
      // Goes back to the group's first row. The second try starts in the next column or page; if
      // that overflows too, the third starts at the original place and may break.
      Restore(keep.snapshot);
      if (keep.mode == KeepMode::kWhereItStarts) {
        keep.mode = KeepMode::kOnFreshPage;
        NextColumnOrPage();
      } else {
        keep.mode = KeepMode::kBreaking;
      }
      // Tells GroupHeader to go on with this keep; a new one would begin again at the first try
      // and never end.
      keep.relaying = true;
      continue;
    }
    more = dataset_ && !dataset_->Eof();
  }
  // Without a keep, Place cannot ask for a relayout, so its result can be ignored for the summary.
  keep_.reset();
  Place(report_.Summary());
  // A report that printed nothing still gets one page, with its header and footer.
  if (!page_open_ && document_.pages.empty()) OpenPage();
  if (page_open_) ClosePage();
  ResolveLate();
  return std::move(document_);
}

TEmitContext TReportLayout::Context() const {
  TEmitContext context;
  // An open dataset without rows counts as no data, so FieldOf gives nullptr.
  context.dataset = dataset_ && !dataset_->IsEmpty() ? dataset_ : nullptr;
  context.format = &report_.Settings();
  context.print_date = print_date_;
  context.page_number = document_.PageCount();
  return context;
}

TReportLayout::Prepared TReportLayout::PrepareBand(TReportBand& band) {
  // The handler runs before anything is measured, since it may hide the band or move its elements.
  if (band.BeforePrint) band.BeforePrint(band);
  Prepared prepared;
  if (!band.Visible()) return prepared;
  prepared.visible = true;
  const TEmitContext context = Context();

  struct Sized {
    const TReportElement* element;
    double needed;
  };
  std::vector<Sized> shown;
  for (const auto& element : band.Elements())
    if (element->Visible()) shown.push_back({element.get(), element->NeededHeight(context)});

  // A stretching element pushes down what starts below its designed bottom.
  auto shift_of = [&](const TReportElement* element) {
    double shift = 0;
    for (const Sized& other : shown) {
      const double growth = other.needed - other.element->Box().height;
      if (growth > 0 && other.element != element &&
          other.element->Box().Bottom() <= element->Box().top + kEpsilonMm)
        shift = std::max(shift, growth);
    }
    return shift;
  };

  // Take a memo 5 high at top 0 that needs 8, and a text 4 high at top 6. The text moves to 9 and
  // growth is 3, so a 12 mm band becomes 15, or 13 when it shrinks to its elements.
  double height = band.ShrinkToElements() ? 0 : band.Height();
  double growth = 0;
  for (const Sized& sized : shown) {
    const TMmRect& box = sized.element->Box();
    const double shift = shift_of(sized.element);
    const TMmRect at{box.left, box.top + shift, box.width, sized.needed};
    growth = std::max(growth, sized.needed - box.height + shift);
    if (band.ShrinkToElements()) height = std::max(height, at.Bottom());
    // A late element takes up its room now; Put fills in the page.
    if (sized.element->Late())
      prepared.late.push_back({sized.element, 0, at});
    else
      sized.element->Emit(context, at, prepared.items);
  }
  prepared.height = band.ShrinkToElements() ? height : height + growth;
  return prepared;
}

// Shifts boxes from band to page coordinates and moves the items out, so a Prepared can be put
// only once. A page must exist.
void TReportLayout::Put(Prepared& band, double left, double top) {
  const int page = document_.PageCount() - 1;
  std::vector<TDrawItem>& items = document_.pages.back().items;
  for (TDrawItem& item : band.items) {
    item.box.left += left;
    item.box.top += top;
    items.push_back(std::move(item));
  }
  for (LateRef& ref : band.late) {
    ref.page = page;
    ref.box.left += left;
    ref.box.top += top;
    late_.push_back(ref);
  }
}

TReportLayout::Step TReportLayout::Place(TReportBand& band) {
  Prepared prepared = PrepareBand(band);
  if (!prepared.visible) return Step::kDone;
  // A band too tall for any column is placed once it stands at a column top, since moving it on
  // would gain no room.
  if (page_open_ && y_ + prepared.height > FlowBottom() + kEpsilonMm && !AtColumnTop()) {
    if (keep_ && keep_->mode == KeepMode::kOnFreshPage) return Step::kRelayout;
    // A group that began at a column top would gain nothing by moving, so it breaks here instead.
    if (keep_ && keep_->mode == KeepMode::kWhereItStarts && !keep_->started_at_top)
      return Step::kRelayout;
    NextColumnOrPage();
  }
  // Pages open only when a band needs one, so rows ending at the foot of a page leave no blank
  // page behind.
  if (!page_open_) OpenPage();
  Put(prepared, ColumnLeft(), y_);
  y_ += prepared.height;
  return Step::kDone;
}

void TReportLayout::OpenPage() {
  const TPageSetup& setup = report_.Page();
  TReportPage page;
  page.width_mm = setup.width;
  page.height_mm = setup.height;
  // Added before the header is prepared, so that Context already counts this page.
  document_.pages.push_back(std::move(page));
  page_open_ = true;
  column_ = 0;
  y_ = setup.margin_top;
  Prepared header = PrepareBand(report_.PageHeader());
  if (header.visible) {
    Put(header, setup.margin_left, y_);
    y_ += header.height;
  }
  // Later columns start here, below the header.
  flow_top_ = y_;
}

void TReportLayout::ClosePage() {
  const TPageSetup& setup = report_.Page();
  // Must run while this page is still the last one, because Put writes there.
  Prepared footer = PrepareBand(report_.PageFooter());
  if (footer.visible)
    Put(footer, setup.margin_left, setup.height - setup.margin_bottom - report_.PageFooter().Height());
  page_open_ = false;
}

void TReportLayout::NextColumnOrPage() {
  if (!page_open_) return;
  if (column_ + 1 < report_.Page().columns) {
    ++column_;
    y_ = flow_top_;
    return;
  }
  // Place opens the next page when another band comes.
  ClosePage();
}

// A closed page counts as a top, as the next band will start a new one.
bool TReportLayout::AtColumnTop() const { return !page_open_ || y_ <= flow_top_ + kEpsilonMm; }

double TReportLayout::FlowBottom() const {
  const TPageSetup& setup = report_.Page();
  const double footer = report_.PageFooter().Visible() ? report_.PageFooter().Height() : 0;
  // With 297 mm paper, a 15 mm margin and a 10 mm footer the flow ends at 272, where ClosePage
  // sets the footer's top.
  return setup.height - setup.margin_bottom - footer;
}

double TReportLayout::ColumnLeft() const {
  const TPageSetup& setup = report_.Page();
  return setup.margin_left + column_ * setup.column_width;
}

std::string TReportLayout::KeyOf(int level) const {
  if (!dataset_) return {};
  // Values are compared as text, so rows whose values read alike share a group.
  return dataset_->FieldByName(report_.Groups()[level]->BreakField())->AsString();
}

TReportLayout::Step TReportLayout::ProcessRow() {
  const int levels = static_cast<int>(report_.Groups().size());
  // Outer levels are compared first: going from (A, 1) to (B, 1) breaks at level 0 and prints both
  // headers, though the inner value is the same.
  int first_break = levels;
  for (int level = 0; level < levels; ++level)
    if (!keys_[level] || *keys_[level] != KeyOf(level)) {
      first_break = level;
      break;
    }
  for (int level = first_break; level < levels; ++level)
    if (GroupHeader(level) == Step::kRelayout) return Step::kRelayout;

  const TEmitContext context = Context();
  // Follows the headers, which reset their groups' totals, and precedes the detail, so the row is
  // added before the detail is prepared.
  for (TReportCalc* calc : calcs_) calc->Add(context);
  if (Place(report_.Detail()) == Step::kRelayout) return Step::kRelayout;
  if (!dataset_) {
    // There is no next row to compare with, so every group closes at once, innermost first.
    for (int level = levels - 1; level >= 0; --level)
      if (GroupFooter(level) == Step::kRelayout) return Step::kRelayout;
    return Step::kDone;
  }

  dataset_->Next();
  // At the end the dataset still stands on the last row; otherwise footers are printed on the
  // group's last row and the next row is taken up again afterwards.
  const bool at_end = dataset_->Eof();
  int next_break = levels;
  if (at_end) {
    next_break = 0;
  } else {
    for (int level = 0; level < levels; ++level)
      if (*keys_[level] != KeyOf(level)) {
        next_break = level;
        break;
      }
  }
  if (next_break == levels) return Step::kDone;
  if (!at_end) dataset_->Prior();
  for (int level = levels - 1; level >= next_break; --level) {
    if (GroupFooter(level) == Step::kRelayout) return Step::kRelayout;
    // An unset key makes the next row open this level again even if its value repeats.
    keys_[level].reset();
  }
  if (!at_end) dataset_->Next();
  return Step::kDone;
}

TReportLayout::Step TReportLayout::GroupHeader(int level) {
  TReportGroup& group = *report_.Groups()[level];
  const TGroupOptions& options = group.Options();
  // Any remaining columns are skipped, but a page still at its top is not wasted. This precedes
  // the snapshot, so a group that is also kept together counts as started at the top.
  if (options.new_page && page_open_ && !(column_ == 0 && AtColumnTop())) ClosePage();
  if (options.keep_together) {
    if (keep_ && keep_->relaying && keep_->level == level) {
      keep_->relaying = false;
    } else if (!keep_ || keep_->mode == KeepMode::kBreaking) {
      // Taken before the key and the totals change, so a replay meets the same break again. While
      // an outer keep is still on trial, an inner group takes none of its own.
      keep_ = Keep{level, KeepMode::kWhereItStarts, AtColumnTop(), false, Take()};
    }
  }
  keys_[level] = KeyOf(level);
  for (TReportCalc* calc : calcs_)
    if (calc->Group() == &group) calc->Reset();
  return Place(group.Header());
}

TReportLayout::Step TReportLayout::GroupFooter(int level) {
  if (Place(report_.Groups()[level]->Footer()) == Step::kRelayout) return Step::kRelayout;
  // The group is complete, so later overflows no longer concern it.
  if (keep_ && keep_->level == level) keep_.reset();
  return Step::kDone;
}

TReportLayout::Snapshot TReportLayout::Take() const {
  Snapshot snapshot;
  snapshot.pages = document_.pages.size();
  snapshot.items_on_last_page = document_.pages.empty() ? 0 : document_.pages.back().items.size();
  snapshot.page_open = page_open_;
  snapshot.column = column_;
  snapshot.y = y_;
  snapshot.flow_top = flow_top_;
  snapshot.late = late_.size();
  if (dataset_) snapshot.bookmark = dataset_->GetBookmark();
  snapshot.keys = keys_;
  for (const TReportCalc* calc : calcs_) snapshot.calcs.emplace_back(calc->Total(), calc->Count());
  return snapshot;
}

void TReportLayout::Restore(const Snapshot& snapshot) {
  document_.pages.resize(snapshot.pages);
  // This also cuts off a page footer printed since the snapshot; it prints again when the page
  // closes.
  if (!document_.pages.empty()) document_.pages.back().items.resize(snapshot.items_on_last_page);
  page_open_ = snapshot.page_open;
  column_ = snapshot.column;
  y_ = snapshot.y;
  flow_top_ = snapshot.flow_top;
  late_.erase(late_.begin() + static_cast<std::ptrdiff_t>(snapshot.late), late_.end());
  if (dataset_) dataset_->GotoBookmark(snapshot.bookmark);
  keys_ = snapshot.keys;
  // Undoes the rows added since the snapshot, which the replay will add again.
  for (size_t i = 0; i < calcs_.size(); ++i)
    calcs_[i]->Restore(snapshot.calcs[i].first, snapshot.calcs[i].second);
}

void TReportLayout::ResolveLate() {
  // The dataset now stands where the run ended, so a late field shows that row, not its band's.
  TEmitContext context = Context();
  context.page_count = document_.PageCount();
  for (const LateRef& ref : late_) {
    context.page_number = ref.page + 1;
    ref.element->Emit(context, ref.box, document_.pages[ref.page].items);
  }
}
