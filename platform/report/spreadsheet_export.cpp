/*
 * Writes the visible fields of an open dataset to an xlsx workbook: title, captions, a blank row,
 * then one row for each record. Execute checks the dataset, builds the workbook in memory, walks
 * the records from the first under a ReadGuard and closes the workbook, which is when the file is
 * written. Library errors become exceptions through Check; on the way out the guard restores the
 * dataset and the workbook's deleter closes the workbook.
 */
#include "platform/report/spreadsheet_export.h"

#include <xlsxwriter.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"

namespace {

// The sheet's limits: rows, and characters of one text cell.
constexpr int64_t kMaxRows = 1048576;
constexpr size_t kMaxTextBytes = 32767;
constexpr int kFirstDataRow = 3;  // title, captions, blank

struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const {
    if (workbook) workbook_close(workbook);
  }
};

enum class CellKind { kText, kNumber, kDate, kTime, kDateTime, kBoolean };

CellKind KindOf(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint: case ftFMTBcd:
      return CellKind::kNumber;
    case ftDate:
      return CellKind::kDate;
    case ftTime:
      return CellKind::kTime;
    case ftDateTime: case ftTimeStamp:
      return CellKind::kDateTime;
    case ftBoolean:
      return CellKind::kBoolean;
    default:
      return CellKind::kText;
  }
}

// Cuts a UTF-8 text to the cell limit without splitting a character.
std::string CellText(std::string text) {
  if (text.size() <= kMaxTextBytes) return text;
  // Starts at the first byte to be dropped and steps back while it is a continuation byte. If a
  // two-byte character fills bytes 32766 and 32767, the cut lands on 32766 and the whole character
  // goes.
  size_t cut = kMaxTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

void Check(lxw_error error) {
  if (error != LXW_NO_ERROR) throw EStreamError(lxw_strerror(error));
}

// Holds linked controls back and puts the dataset back on its record.
class ReadGuard {
 public:
  // The bookmark is taken before the controls are disabled, so a failure there leaves nothing to
  // undo.
  explicit ReadGuard(TDataSet& dataset) : dataset_(dataset), bookmark_(dataset.GetBookmark()) {
    dataset_.DisableControls();
  }
  ~ReadGuard() {
    // An exception leaving a destructor would end the program, so it stops here. The record is put
    // back before the controls are enabled, so they do not follow the move.
    try {
      if (!bookmark_.empty() && dataset_.BookmarkValid(bookmark_)) dataset_.GotoBookmark(bookmark_);
    } catch (...) {
      // The rows were written; a record that vanished meanwhile leaves the dataset where it is.
    }
    dataset_.EnableControls();
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  TDataSet& dataset_;
  TBookmark bookmark_;
};

}  // namespace

void TDataSetSpreadsheetExport::Execute() {
  // Both checks come before the workbook exists, so a closed dataset causes no file to be written.
  if (!dataset_) throw EDatabaseError(dbmsg::kDataSetClosed);
  dataset_->CheckActive();
  std::vector<TField*> fields;
  for (int i = 0; i < dataset_->FieldCount(); ++i)
    if (TField* field = dataset_->Fields()[i]; field->Visible()) fields.push_back(field);

  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(
      workbook_new_opt(file_name_.c_str(), &options));
  if (!workbook) throw EStreamError("Cannot create file \"" + file_name_ + "\"");
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
  lxw_format* bold = workbook_add_format(workbook.get());
  format_set_bold(bold);
  lxw_format* date = workbook_add_format(workbook.get());
  format_set_num_format(date, "dd/mm/yyyy");
  lxw_format* time = workbook_add_format(workbook.get());
  format_set_num_format(time, "hh:mm:ss");
  lxw_format* date_time = workbook_add_format(workbook.get());
  format_set_num_format(date_time, "dd/mm/yyyy hh:mm:ss");
  if (!sheet || !bold || !date || !time || !date_time)
    throw EOutOfResources("Out of memory writing \"" + file_name_ + "\"");

  Check(worksheet_write_string(sheet, 0, 0, CellText(title_).c_str(), bold));
  for (size_t c = 0; c < fields.size(); ++c)
    Check(worksheet_write_string(sheet, 1, static_cast<lxw_col_t>(c),
                                 CellText(fields[c]->DisplayLabel()).c_str(), bold));

  {
    ReadGuard guard(*dataset_);
    int64_t row = kFirstDataRow;
    for (dataset_->First(); !dataset_->Eof(); dataset_->Next(), ++row) {
      // Rows count from 0, so the last usable one is 1048575, which leaves room for 1048573
      // records below the three heading rows.
      if (row >= kMaxRows) throw EStreamError("Too many rows for a spreadsheet");
      const auto r = static_cast<lxw_row_t>(row);
      for (size_t c = 0; c < fields.size(); ++c) {
        const TField* field = fields[c];
        const auto col = static_cast<lxw_col_t>(c);
        if (field->IsNull()) continue;
        // Dates are the days since 30/12/1899, the spreadsheet's own day numbers.
        switch (KindOf(field->DataType())) {
          case CellKind::kNumber:
            Check(worksheet_write_number(sheet, r, col, field->AsFloat(), nullptr));
            break;
          // A date is a number shown through a format: 45292.5 is noon on 01/01/2024, and the
          // format decides whether day, time or both appear.
          case CellKind::kDate:
            Check(worksheet_write_number(sheet, r, col, field->AsDateTime(), date));
            break;
          case CellKind::kTime:
            Check(worksheet_write_number(sheet, r, col, field->AsDateTime(), time));
            break;
          case CellKind::kDateTime:
            Check(worksheet_write_number(sheet, r, col, field->AsDateTime(), date_time));
            break;
          case CellKind::kBoolean:
            // Written as text; a native Boolean cell would show in the language of the user's
            // spreadsheet program.
            Check(worksheet_write_string(sheet, r, col, field->AsBoolean() ? "True" : "False",
                                         nullptr));
            break;
          case CellKind::kText:
            Check(worksheet_write_string(sheet, r, col, CellText(field->AsString()).c_str(),
                                         nullptr));
            break;
        }
      }
    }
  }
  // The release keeps the deleter from closing the workbook a second time, and closing here lets a
  // failed write be reported, which the deleter does not do.
  const lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR)
    throw EStreamError("Cannot write file \"" + file_name_ + "\": " + lxw_strerror(closed));
}
