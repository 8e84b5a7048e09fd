// TMemTable: an in-memory table whose fields are defined in code (FieldDefs, or persistent
// fields). Open starts it empty and Close drops its rows; with a current index (IndexDefs and
// IndexName) the rows stay in that order as they are added and changed.
//
// LoadFromDataSet copies another dataset's rows by field name: with mtcpoStructure the table
// first takes the source's data fields (name, type and size) and reopens empty; with
// mtcpoIgnoreErrors a row that cannot be copied is skipped, otherwise its error ends the copy.
#pragma once

#include "platform/data/in_memory_dataset.h"

enum TMemTableCopyOption { mtcpoStructure, mtcpoIgnoreErrors };
using TMemTableCopyOptions = EnumSet<TMemTableCopyOption>;

class TMemTable : public TInMemoryDataSet {
 public:
  explicit TMemTable(TComponent* owner = nullptr) : TInMemoryDataSet(owner) {}
  ~TMemTable() override { Close(); }

  void LoadFromDataSet(TDataSet& source, TMemTableCopyOptions options);
};
