// TDBGrid: the data grid. It shows the records of a data link's window, one row per record of
// the dataset's buffer window, sized to the rows that fit; the grid's scroll bar and keys move
// the dataset, never a view of its own, so what the grid shows always stands around the current
// record.
//
// - Reading a cell for painting borrows the link's window (ActiveRecord for a moment) and never
//   moves the dataset.
// - A click on a row, the arrow and page keys and the scroll bar move the dataset (Down on the
//   last row leaves it at Eof); the dataset's own moves scroll the grid.
// - Columns (TColumn) give titles, widths, alignment, display formats and check boxes; without
//   columns the grid shows every visible field.
// - Read-only or editable (an edited cell writes its field, a check box its Boolean field); row
//   selection; a stripe colour on even record numbers, or a colour per record number from
//   OnGetRowColor.
// - Events: OnTitleClick (the grid never sorts), OnKeyDown (sees each key first and may swallow
//   it by setting it to 0), OnDblClick, OnCellClick, and OnEnter/OnExit as every control.
// - SaveLayout / LoadLayout keep the order and widths of the columns in a small text file.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_link.h"
#include "platform/ui/control_events.h"

class QScrollBar;
class QTableView;
class TField;
class TDataSource;
class TDBGridModel;
class TDBGridView;

struct TColumn {
  std::string field_name;
  std::string title;           // empty: the field's display label
  int width = 0;               // pixels; 0: from the field's size
  Qt::Alignment alignment{};   // none given: numbers to the right, the rest to the left
  std::string display_format;  // FormatFloat or FormatDateTime picture; empty: the field's text
  bool check_box = false;      // a Boolean field shown (and edited) as a check box
  bool read_only = false;
};

// A colour given as the platform's 0x00BBGGRR number (14477020 is a light grey-green).
QColor ColorFromBgr(uint32_t value);

class TDBGrid : public QWidget, public TControlEvents {
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;

  const std::vector<TColumn>& Columns() const { return columns_; }
  void SetColumns(std::vector<TColumn> columns);
  // The columns shown: the given ones, or one per visible field.
  int ColumnCount() const { return static_cast<int>(shown_.size()); }
  const TColumn& Column(int index) const { return shown_.at(index); }

  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  bool RowSelect() const { return row_select_; }
  void SetRowSelect(bool value);
  // Columns share the width of the grid.
  void SetStretch(bool value);
  void SetStripeColor(QColor color) { stripe_ = color; Repaint(); }
  QColor StripeColor() const { return stripe_; }

  // Rows that fit, which is the link's window.
  int VisibleRowCount() const;
  // The window row of the current record.
  int CurrentRow() const;
  // The text a cell shows (window row, column), read without moving the dataset.
  std::string CellText(int row, int column) const;
  // The record number of a window row (0 when the dataset does not number its records).
  int RecNoOfRow(int row) const;

  bool SaveLayout(const std::string& path) const;
  // Puts the columns named in the file in its order and widths; false when it cannot be read.
  bool LoadLayout(const std::string& path);

  std::function<void(const TColumn& column)> OnTitleClick;
  std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
  std::function<void()> OnDblClick;
  std::function<void(const TColumn& column)> OnCellClick;
  // The background of a record's row; leave `color` as it is for the grid's own.
  std::function<void(int rec_no, QColor& color)> OnGetRowColor;

  QTableView* View() const;

 private:
  friend class TDBGridModel;
  friend class TDBGridView;
  class Link;

  void Reset();
  void RowChanged();
  void BuildColumns();
  void Sync();
  void Repaint();
  void UpdateBufferCount();
  void ScrollAction(int action);
  void ClickRow(int row, int column);
  bool HandleKey(int key, Qt::KeyboardModifiers shift);
  TField* FieldOf(int column) const;
  QColor RowColor(int row) const;
  bool CanEdit(int column) const;
  // Puts the dataset into edit mode on the current row and runs `write` on the column's field.
  bool WriteCell(int row, int column, const std::function<void(TField&)>& write);
  void MoveBy(int distance);

  std::unique_ptr<Link> link_;
  TDBGridModel* model_;
  TDBGridView* view_;
  QScrollBar* scroll_;
  std::vector<TColumn> columns_;
  std::vector<TColumn> shown_;
  bool read_only_ = true;
  bool row_select_ = true;
  bool syncing_ = false;
  bool destroying_ = false;
  QColor stripe_;
};
