/*
 * Shows the window of rows a data link keeps on a dataset, and turns keys, clicks, the wheel and
 * the scroll bar into moves of that dataset. The link hears the dataset's changes and has the grid
 * rebuild its columns, reset its model or refresh one row; the model stores nothing and asks the
 * grid for each cell. Sync then brings the selection and the scroll bar to the current record. Two
 * flags guard this circle: syncing_ stops Sync from entering itself, and destroying_ silences the
 * link while the grid is taken down.
 */
#include "platform/ui/db_grid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/ui_errors.h"

namespace {

// Decides both the default right alignment and whether a display format is read as a FormatFloat
// picture.
bool IsNumeric(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd: return true;
    default: return false;
  }
}

bool IsDateOrTime(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

// Puts a link's window back on the row it stood on, whatever happens while a row is borrowed.
class BorrowedRow {
 public:
  // The old row is saved before the window moves, and the destructor restores it even when reading
  // a field throws.
  BorrowedRow(TDataLink& link, int row) : link_(link), saved_(link.ActiveRecord()) {
    link_.SetActiveRecord(row);
  }
  ~BorrowedRow() { link_.SetActiveRecord(saved_); }
  BorrowedRow(const BorrowedRow&) = delete;
  BorrowedRow& operator=(const BorrowedRow&) = delete;

 private:
  TDataLink& link_;
  int saved_;
};

}  // namespace

QColor ColorFromBgr(uint32_t value) {
  // Red is the lowest byte: 14477020 is 0xDCE6DC, which gives red 220, green 230 and blue 220.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Carries the dataset's notifications to the grid. A change of activity or layout may change the
// fields, so it rebuilds the columns; other changes only refill or refresh rows.
class TDBGrid::Link : public TDataLink {
 public:
  explicit Link(TDBGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { Rebuild(); }
  void DataSetChanged() override {
    if (!grid_.destroying_) grid_.Reset();
  }
  // The distance is not used: after a scroll the window rows may hold other records, so the whole
  // model is reset.
  void DataSetScrolled(int) override { DataSetChanged(); }
  void LayoutChanged() override { Rebuild(); }
  void RecordChanged(TField*) override {
    if (!grid_.destroying_) grid_.RowChanged();
  }

 private:
  void Rebuild() {
    if (grid_.destroying_) return;
    // The columns come first, because Reset sizes them and the model counts them from shown_.
    grid_.BuildColumns();
    grid_.Reset();
  }

 private:
  TDBGrid& grid_;
};

// Row numbers here are rows of the link's window, not record numbers, and column numbers are
// indexes into the grid's shown_.
class TDBGridModel : public QAbstractTableModel {
 public:
  explicit TDBGridModel(TDBGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

  void Reset() {
    // No data changes between the two calls; the pair makes the view read everything again and
    // drop its current index, which TDBGrid::Reset restores through Sync.
    beginResetModel();
    endResetModel();
  }
  void RowChanged(int row) {
    // Without an active link the row is -1 and nothing is emitted.
    if (row >= 0 && row < rowCount({}))
      emit dataChanged(index(row, 0), index(row, std::max(0, columnCount({}) - 1)));
  }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_.link_->RecordCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_.ColumnCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const TColumn& column = grid_.Column(index.column());
    // An exception must not escape into Qt's painting, so a cell whose field or colour handler
    // throws is left blank.
    try {
      switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
          // A check-box column gives no text, or the view would write the value beside the box.
          if (column.check_box) return {};
          return QString::fromStdString(grid_.CellText(index.row(), index.column()));
        case Qt::CheckStateRole: {
          if (!column.check_box) return {};
          TField* field = grid_.FieldOf(index.column());
          if (field == nullptr) return {};
          BorrowedRow row(*grid_.link_, index.row());
          // A Null Boolean shows as unchecked.
          return !field->IsNull() && field->AsBoolean() ? Qt::Checked : Qt::Unchecked;
        }
        case Qt::TextAlignmentRole: {
          if (column.alignment != Qt::Alignment{})
            return static_cast<int>(column.alignment | Qt::AlignVCenter);
          TField* field = grid_.FieldOf(index.column());
          const bool right = field != nullptr && IsNumeric(field->DataType());
          return static_cast<int>((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        }
        case Qt::BackgroundRole: {
          // RowColor runs the OnGetRowColor handler, here and again for the text colour, for each
          // cell painted; a slow handler slows every repaint.
          const QColor color = grid_.RowColor(index.row());
          return color.isValid() ? QVariant(color) : QVariant();
        }
        case Qt::ForegroundRole: {
          // A row of its own colour keeps its text readable whatever the style's text colour.
          const QColor color = grid_.RowColor(index.row());
          if (!color.isValid()) return {};
          // Lightness runs from 0 to 255: a row of 220, 230, 220 has 225 and gets black text.
          return QColor(color.lightness() >= 128 ? Qt::black : Qt::white);
        }
        default: return {};
      }
    } catch (...) {
      return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= grid_.ColumnCount()) return {};
    const TColumn& column = grid_.Column(section);
    // The title falls back to the field's label, and to the bare field name when the dataset is
    // closed or lacks the field.
    if (!column.title.empty()) return QString::fromStdString(column.title);
    TField* field = grid_.FieldOf(section);
    return QString::fromStdString(field != nullptr ? field->DisplayLabel() : column.field_name);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A check-box column is made checkable instead of editable, so it never opens a text editor.
    if (grid_.CanEdit(index.column()))
      flags |= grid_.Column(index.column()).check_box ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid()) return false;
    if (role == Qt::CheckStateRole)
      return grid_.WriteCell(index.row(), index.column(), [&](TField& field) {
        field.SetAsBoolean(value.toInt() == Qt::Checked);
      });
    if (role == Qt::EditRole)
      return grid_.WriteCell(index.row(), index.column(), [&](TField& field) {
        field.SetText(value.toString().toStdString());
      });
    return false;
  }

 private:
  TDBGrid& grid_;
};

class TDBGridView : public QTableView {
 public:
  TDBGridView(TDBGrid& grid) : QTableView(&grid), grid_(grid) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // While a cell is being edited the keys keep Qt's handling and do not move the dataset.
    if (state() != EditingState && grid_.HandleKey(event->key(), event->modifiers())) {
      event->accept();
      return;
    }
    QTableView::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The dataset moves before Qt handles the press, because WriteCell accepts only the current
    // row. Only the row and column numbers are passed on, as the move may reset the model and void
    // the index.
    if (index.isValid()) grid_.ClickRow(index.row(), index.column());
    QTableView::mousePressEvent(event);
    // Qt's own press handling may have moved the selection, so it is set back to the dataset's
    // current record.
    grid_.Sync();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QTableView::mouseDoubleClickEvent(event);
    if (indexAt(event->position().toPoint()).isValid()) FireEvent(grid_.OnDblClick);
  }
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    // A new height changes how many rows fit, and with it the size of the link's window.
    grid_.UpdateBufferCount();
  }
  void wheelEvent(QWheelEvent* event) override {
    // One wheel notch is 120 units and moves three records: 240 gives 2 steps and a move of -6,
    // towards the first record.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) grid_.MoveBy(-3 * steps);
    event->accept();
  }

 private:
  TDBGrid& grid_;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QWidget(parent),
      link_(std::make_unique<Link>(*this)),
      model_(new TDBGridModel(*this)),
      view_(new TDBGridView(*this)),
      scroll_(new QScrollBar(Qt::Vertical, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);
  layout->addWidget(scroll_);
  view_->setModel(model_);
  // The view holds only the window's rows, so its own bar would measure the wrong thing; scroll_
  // stands for the whole dataset.
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setTabKeyNavigation(false);
  view_->setSortingEnabled(false);
  // This and the row selection above match the initial read_only_ and row_select_; changing a
  // default means changing both places.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->horizontalHeader()->setSectionsClickable(true);
  view_->horizontalHeader()->setHighlightSections(false);
  scroll_->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::StrongFocus);
  // Focus given to the grid lands in the view, whose keyPressEvent is what calls HandleKey.
  setFocusProxy(view_);
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section >= 0 && section < ColumnCount()) FireEvent(OnTitleClick, Column(section));
  });
  // actionTriggered comes from user actions and not from setValue, so Sync can position the bar
  // without moving the dataset again.
  connect(scroll_, &QScrollBar::actionTriggered, this, [this](int action) { ScrollAction(action); });
}

TDBGrid::~TDBGrid() {
  // The link lets go without telling the grid; then the view, which asks the model, and the
  // model, which asks the link, go before Qt takes the children down.
  destroying_ = true;
  link_->SetDataSource(nullptr);
  delete view_;
  delete model_;
}

QTableView* TDBGrid::View() const {
  return view_;
}

TDataSource* TDBGrid::DataSource() const {
  return link_->DataSource();
}

TDataSet* TDBGrid::DataSet() const {
  return link_->DataSet();
}

void TDBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  BuildColumns();
  Reset();
}

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
  // columns_ keeps what the caller gave, while shown_ is what is displayed; BuildColumns derives
  // the second from the first.
  columns_ = std::move(columns);
  BuildColumns();
  Reset();
}

void TDBGrid::SetReadOnly(bool value) {
  read_only_ = value;
  view_->setEditTriggers(value ? QAbstractItemView::NoEditTriggers
                               : QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed);
}

void TDBGrid::SetRowSelect(bool value) {
  row_select_ = value;
  view_->setSelectionBehavior(value ? QAbstractItemView::SelectRows
                                    : QAbstractItemView::SelectItems);
  Sync();
}

void TDBGrid::SetStretch(bool value) {
  view_->horizontalHeader()->setSectionResizeMode(value ? QHeaderView::Stretch
                                                        : QHeaderView::Interactive);
}

TField* TDBGrid::FieldOf(int column) const {
  TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  if (dataset == nullptr || column < 0 || column >= ColumnCount()) return nullptr;
  // The field is looked up by name at each call, so no pointer is kept across a closing or a
  // change of layout. Callers must expect nullptr.
  return dataset->FindField(shown_[column].field_name);
}

void TDBGrid::BuildColumns() {
  // Given columns win even when the dataset is closed; with none given, shown_ stays empty until
  // the link is active.
  shown_ = columns_;
  TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  if (shown_.empty() && dataset != nullptr) {
    for (int i = 0; i < dataset->FieldCount(); ++i) {
      TField* field = dataset->Fields()[i];
      if (!field->Visible()) continue;
      TColumn column;
      column.field_name = field->FieldName();
      shown_.push_back(column);
    }
  }
}

void TDBGrid::Reset() {
  model_->Reset();
  const int char_width = view_->fontMetrics().averageCharWidth();
  for (int i = 0; i < ColumnCount(); ++i) {
    int width = shown_[i].width;
    if (width == 0) {
      TField* field = FieldOf(i);
      int chars = 10;
      // With characters 7 pixels wide, a string field of size 60 is cut to 40 characters and gets
      // 40 * 7 + 12 = 292 pixels; a date gets 96 and other types 82.
      if (field != nullptr && field->DataType() == ftString) chars = std::clamp(field->Size(), 4, 40);
      if (field != nullptr && IsDateOrTime(field->DataType())) chars = 12;
      width = chars * char_width + 12;
    }
    view_->setColumnWidth(i, width);
  }
  // Comes last, since the model reset has cleared the view's current index.
  Sync();
}

void TDBGrid::RowChanged() {
  model_->RowChanged(CurrentRow());
}

void TDBGrid::Repaint() {
  view_->viewport()->update();
}

int TDBGrid::VisibleRowCount() const {
  const int row_height = std::max(1, view_->verticalHeader()->defaultSectionSize());
  // Only whole rows count: a height of 205 with rows of 30 gives 6. The result is at least 1, so
  // the window is never empty, even before the grid has a size.
  return std::max(1, view_->viewport()->height() / row_height);
}

int TDBGrid::CurrentRow() const {
  return link_->Active() ? link_->ActiveRecord() : -1;
}

int TDBGrid::RecNoOfRow(int row) const {
  TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  if (dataset == nullptr || row < 0 || row >= link_->RecordCount()) return 0;
  // The record number is that of the borrowed row; the range check above keeps the window from
  // being set outside its records.
  BorrowedRow borrowed(*link_, row);
  const int rec_no = dataset->RecNo();
  return rec_no > 0 ? rec_no : 0;
}

std::string TDBGrid::CellText(int row, int column) const {
  TField* field = FieldOf(column);
  if (field == nullptr || row < 0 || row >= link_->RecordCount()) return {};
  BorrowedRow borrowed(*link_, row);
  // Null is tested before the format, or a formatted number would show a value where there is
  // none.
  if (field->IsNull()) return {};
  const std::string& format = shown_[column].display_format;
  if (!format.empty()) {
    // The format applies to numbers, dates and times only; other types ignore it and show the
    // field's own text.
    if (IsNumeric(field->DataType())) return FormatFloat(format, field->AsFloat());
    if (IsDateOrTime(field->DataType())) return FormatDateTime(format, field->AsDateTime());
  }
  return field->DisplayText();
}

QColor TDBGrid::RowColor(int row) const {
  const int rec_no = RecNoOfRow(row);
  QColor color;
  if (stripe_.isValid() && rec_no > 0 && rec_no % 2 == 0) color = stripe_;
  // The handler receives the stripe colour already chosen and may replace it. It is also called
  // with record number 0, when there is no stripe.
  FireEvent(OnGetRowColor, rec_no, color);
  return color;
}

bool TDBGrid::CanEdit(int column) const {
  if (read_only_ || column < 0 || column >= ColumnCount() || shown_[column].read_only)
    return false;
  TField* field = FieldOf(column);
  return field != nullptr && !link_->ReadOnly() && field->CanModify();
}

bool TDBGrid::WriteCell(int row, int column, const std::function<void(TField&)>& write) {
  // Edit works on the dataset's current record, so a write meant for another window row would land
  // in the wrong one.
  if (!CanEdit(column) || row != CurrentRow()) return false;
  try {
    if (!link_->Edit()) return false;
    write(*FieldOf(column));
    return true;
  } catch (...) {
    // The error is handled here rather than thrown through Qt's editor code, and false tells the
    // view that nothing was written.
    HandleEventException();
    return false;
  }
}

void TDBGrid::Sync() {
  // Moving the selection and the scroll bar emits signals that may lead back here.
  if (syncing_) return;
  syncing_ = true;
  const int row = CurrentRow();
  if (row >= 0 && row < model_->rowCount({}) && model_->columnCount({}) > 0) {
    // The current column is kept; after a reset it is -1 and becomes 0.
    const int column = std::max(0, view_->currentIndex().column());
    const auto flags = QItemSelectionModel::ClearAndSelect |
                       (row_select_ ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
    view_->selectionModel()->setCurrentIndex(model_->index(row, column), flags);
  } else {
    view_->selectionModel()->clearSelection();
  }
  TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  const int count = dataset != nullptr ? dataset->RecordCount() : 0;
  const int rec_no = dataset != nullptr ? dataset->RecNo() : 0;
  // The bar counts from 0 and records from 1: with 50 records the range is 0 to 49 and record 10
  // stands at 9. A dataset without record numbers gets an empty range.
  if (count > 0 && rec_no > 0) {
    scroll_->setRange(0, count - 1);
    scroll_->setPageStep(VisibleRowCount());
    scroll_->setValue(rec_no - 1);
  } else {
    scroll_->setRange(0, 0);
  }
  syncing_ = false;
}

void TDBGrid::MoveBy(int distance) {
  TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  if (dataset == nullptr || distance == 0) return;
  try {
    dataset->MoveBy(distance);
  } catch (...) {
    HandleEventException();
  }
}

void TDBGrid::ScrollAction(int action) {
  TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  if (dataset == nullptr) return;
  try {
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: dataset->MoveBy(1); break;
      case QAbstractSlider::SliderSingleStepSub: dataset->MoveBy(-1); break;
      case QAbstractSlider::SliderPageStepAdd: dataset->MoveBy(VisibleRowCount()); break;
      case QAbstractSlider::SliderPageStepSub: dataset->MoveBy(-VisibleRowCount()); break;
      case QAbstractSlider::SliderToMinimum: dataset->First(); break;
      case QAbstractSlider::SliderToMaximum: dataset->Last(); break;
      // During this signal sliderPosition holds the dragged place, while value() still holds the
      // old one.
      case QAbstractSlider::SliderMove: dataset->SetRecNo(scroll_->sliderPosition() + 1); break;
      default: break;
    }
  } catch (...) {
    HandleEventException();
  }
  // The slider shows where the dataset went, not where it was dragged.
  const int rec_no = dataset->RecNo();
  // Qt copies the slider position into the value once the handlers return, so correcting the
  // position here is enough, also after a failed move.
  if (rec_no > 0) scroll_->setSliderPosition(rec_no - 1);
}

void TDBGrid::ClickRow(int row, int column) {
  const int current = CurrentRow();
  // The distance is counted in window rows: a click on row 5 with row 2 current moves by 3.
  // OnCellClick fires after the move, so its handler finds the dataset already moved.
  if (current >= 0 && row != current) MoveBy(row - current);
  if (column >= 0 && column < ColumnCount()) FireEvent(OnCellClick, Column(column));
}

bool TDBGrid::HandleKey(int key, Qt::KeyboardModifiers shift) {
  FireEvent(OnKeyDown, key, shift);
  // True tells the view to swallow the key; false hands it to QTableView.
  if (key == 0) return true;
  TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  if (dataset == nullptr) return false;
  const bool control = shift & Qt::ControlModifier;
  switch (key) {
    case Qt::Key_Up: MoveBy(-1); return true;
    case Qt::Key_Down: MoveBy(1); return true;
    case Qt::Key_PageUp: MoveBy(-VisibleRowCount()); return true;
    case Qt::Key_PageDown: MoveBy(VisibleRowCount()); return true;
    case Qt::Key_Home:
    case Qt::Key_End:
      // When cells are selected, plain Home and End are left to Qt, which moves within the row;
      // with row selection or Ctrl they go to the first or last record.
      if (!control && !row_select_) return false;
      try {
        key == Qt::Key_Home ? dataset->First() : dataset->Last();
      } catch (...) {
        HandleEventException();
      }
      return true;
    default: return false;
  }
}

void TDBGrid::UpdateBufferCount() {
  // Resizing often leaves the row count as it was, and a reset then would be wasted and would
  // close an open cell editor.
  if (link_->BufferCount() == VisibleRowCount()) return;
  link_->SetBufferCount(VisibleRowCount());
  Reset();
}

bool TDBGrid::SaveLayout(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  const QHeaderView* header = view_->horizontalHeader();
  for (int visual = 0; visual < ColumnCount(); ++visual) {
    // Walking in visual order makes the order of the lines the order on screen; each line is a
    // field name and a width, such as NAME;120.
    const int logical = header->logicalIndex(visual);
    out << shown_[logical].field_name << ';' << header->sectionSize(logical) << '\n';
  }
  return static_cast<bool>(out);
}

bool TDBGrid::LoadLayout(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<TColumn> ordered;
  // Each matched column moves from rest to ordered, so a name repeated in the file, or unknown to
  // the grid, finds nothing and is skipped.
  std::vector<TColumn> rest = shown_;
  std::string line;
  while (std::getline(in, line)) {
    // The last semicolon separates, so a field name may itself contain one: "A;B;90" gives "A;B"
    // and 90.
    const size_t separator = line.rfind(';');
    if (separator == std::string::npos) continue;
    const std::string name = line.substr(0, separator);
    int width = 0;
    try {
      width = std::stoi(line.substr(separator + 1));
    } catch (...) {
      // stoi throws on text that is not a number and on overflow; such a line is dropped and the
      // rest still counts.
      continue;
    }
    auto it = std::find_if(rest.begin(), rest.end(),
                           [&](const TColumn& c) { return c.field_name == name; });
    if (it == rest.end()) continue;
    // The limits keep a column reachable and the grid usable: 3 becomes 8 and 9000 becomes 2000. A
    // stored 0 also becomes 8 and does not mean automatic width.
    it->width = std::clamp(width, 8, 2000);
    ordered.push_back(*it);
    rest.erase(it);
  }
  // Columns the file does not name follow in their former order, so none is lost.
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  // The result becomes the given columns, so a grid that listed the visible fields by itself keeps
  // this fixed list from now on.
  SetColumns(std::move(ordered));
  return true;
}
