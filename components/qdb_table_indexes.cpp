// TQDBTable: adding and deleting indexes of the table.
#include <string>

#include "components/engine_text.h"
#include "components/qdb_dataset_events.h"
#include "components/qdb_table.h"
#include "components/qdb_table_cursors.h"
#include "components/table_operation_options.h"
#include "components/table_structure.h"
#include "engine/cursor/data_cursor.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

bool TQDBTable::WithIndexCursor(const std::function<void(TDataCursor&)>& operation) {
  return TEngineCall::Run([&] {
    TDBFlagScope use(*this, kIndexDefsFlag);
    if (Active()) {
      CheckBrowseMode();
      CursorPosChanged();
      operation(*Handle());
      return true;
    }
    TTableInfoCursor info(*this, true);
    operation(info.Open());
    return false;
  });
}

// The engine leaves its cursor at the beginning, on the former index after an addition and on
// the primary index after a deletion; the dataset's buffers hold bookmarks of before.
void TQDBTable::ReturnToIndex() {
  ClearBuffers();
  SwitchCursorIndex(ResolveIndexName());
  CheckMasterRange();
  First();
}

void TQDBTable::AddIndex(const std::string& name, const std::string& fields,
                         TIndexOptions options, const std::string& descFields,
                         TIndexCompression compression, bool noKeyStatistics) {
  CheckKeyFieldCount(name, fields, this);
  // Key field names resolve through the table's present fields.
  fieldDefs_->Update();
  const bool allDescending = options.Contains(ixDescending) && descFields.empty();
  const TIndexDefinition definition =
      MakeIndexDefinition(*fieldDefs_,
                          {.Name = name,
                           .Fields = fields,
                           .Options = options,
                           .DescFields = allDescending ? fields : descFields,
                           .Compression = compression,
                           .NoKeyStatistics = noKeyStatistics},
                          this);
  const bool own = WithIndexCursor([&](TDataCursor& cursor) {
    TCursorEvents events(cursor, *this);
    events.Progress<&TQDBDataSet::OnIndexProgress>();
    events.DataLost();
    if (options.Contains(ixPrimary))
      cursor.AddPrimaryIndex(definition, IndexBuildOptions(*this));
    else
      cursor.AddSecondaryIndex(definition, IndexBuildOptions(*this));
  });
  indexDefs_->SetUpdated(false);
  if (own) ReturnToIndex();
}

void TQDBTable::DeleteIndex(const std::string& name) {
  std::string current;
  const bool own = WithIndexCursor([&](TDataCursor& cursor) {
    if (Active()) current = ResolveIndexName();
    cursor.DeleteIndex(ToEngineText(name));
  });
  indexDefs_->SetUpdated(false);
  if (!own) return;
  // The index the dataset was ordered by (by IndexName or IndexFieldNames) is gone.
  if (!current.empty() && SameText(Trim(current), Trim(name))) {
    indexName_.clear();
    fieldsIndex_ = false;
  }
  ReturnToIndex();
}

void TQDBTable::DeleteAllIndexes() {
  const bool own =
      WithIndexCursor([](TDataCursor& cursor) { cursor.DeleteAllIndexes(); });
  indexDefs_->SetUpdated(false);
  if (!own) return;
  indexName_.clear();
  fieldsIndex_ = false;
  ReturnToIndex();
}

}  // namespace qdb
