// TDataSetSpreadsheetExport: writes a dataset's rows as a spreadsheet file (xlsx) under the name
// the caller chose, extension and all as given. The sheet holds a title row, the visible fields'
// captions, a blank row, then one row per record from the first to the last: numbers as numbers,
// dates as dates shown "dd/mm/yyyy" (times "hh:mm:ss"), Booleans as "True" or "False", text as
// text, null values as empty cells. The dataset's linked controls are held back while it is read
// and it is left on the record it stood on.
#pragma once

#include <string>

class TDataSet;

class TDataSetSpreadsheetExport {
 public:
  void SetDataSet(TDataSet* dataset) { dataset_ = dataset; }
  void SetFileName(std::string name) { file_name_ = std::move(name); }
  void SetTitle(std::string title) { title_ = std::move(title); }

  // Raises EStreamError when the file cannot be written and EDatabaseError for a closed dataset.
  void Execute();

 private:
  TDataSet* dataset_ = nullptr;
  std::string file_name_;
  std::string title_;
};
