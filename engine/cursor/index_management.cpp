// Choosing the cursor's index by position or name, deleting indexes, freeing an index's pages and
// the data-lost question. Building new indexes is in index_build.cpp.
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_work.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/index_file.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

void TDataCursor::SetDataLostCallback(void* ClientData, pDataLostCallback Callback) {
  FDataLostClientData = ClientData;
  FDataLostCallback = Callback;
}

void TDataCursor::DoDataLost(TDataLossCause Cause, const std::string& ContextInfo, bool& Continue,
                             bool& StopAsking) {
  if (FDataLostCallback)
    FDataLostCallback(FDataLostClientData, Cause, ContextInfo, Continue, StopAsking);
}

bool TDataCursor::MayGiveUpRecords() {
  return DataSession().HoldsRight(&FDataDirectory,
                                  static_cast<uint8_t>(TDatabaseRightNumber::drDelete));
}

// ---- the table's indexes ----

bool TDataCursor::IndexExists(const std::string& NewName) const {
  return FDataTable != nullptr && FDataTable->IndexFile()->IndexExists(NewName);
}

uint8_t TDataCursor::IndexCount() const {
  return FDataTable ? FDataTable->IndexFile()->IndexCount() : 0;
}

void TDataCursor::SetIndexCount(uint8_t Value) {
  if (FDataTable) FDataTable->IndexFile()->SetIndexCount(Value);
}

bool TDataCursor::AutoPrimaryIndex() const {
  return FDataTable != nullptr && FDataTable->IndexFile()->AutoPrimaryIndex();
}

bool TDataCursor::FindIndexPos(const std::string& Name, uint8_t& Pos) const {
  if (!FDataTable) return false;
  TIndexFile& file = *FDataTable->IndexFile();
  const std::string_view wanted = Trim(Name);
  for (int slot = 0; slot <= file.IndexCount(); ++slot) {
    const TIndexDefinition* definition = file.GetIndexDefinition(static_cast<uint8_t>(slot));
    if (definition && SameAnsiText(Trim(definition->IndexName), wanted)) {
      Pos = static_cast<uint8_t>(slot);
      return true;
    }
  }
  return false;
}

void TDataCursor::ReloadCurrentIndex(uint8_t Pos) {
  // A secondary position deleted meanwhile names an empty slot: the primary index takes its place.
  const bool gone = Pos >= 1 && Pos <= kMaxSecondaryIndexes && Pos > IndexCount();
  FIndexPos = gone ? 0 : Pos;
  LoadCurrentIndex();
}

// ---- choosing the current index ----

void TDataCursor::SetIndexPos(uint8_t Value) {
  if (Value == FIndexPos) return;
  TCursorReadOperation read(*this);
  SetCurrentIndex(Value);
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::SetIndexName(const std::string& Value) {
  if (FRemote && FIsOpen) return RemoteSetIndexName(Value);
  if (FIndexPos != kPhysicalOrderPos && SameAnsiText(Value, FIndexName)) return;
  uint8_t pos = 0;
  if (!FindIndexPos(Value, pos)) RaiseCursorError(QDB_INVALIDINDEXNAME, {.IndexName = Value});
  if (pos == FIndexPos) return;
  SetIndexPos(pos);
}

// ---- deleting indexes ----

void TDataCursor::FreeIndexPages(int32_t PageNumber) { FreeIndexSubtree(PageNumber, 1); }

void TDataCursor::FreeIndexSubtree(int32_t PageNumber, int Depth) {
  if (Depth > kMaxIndexLevels) RaiseIndexCorrupt();
  TPagePin page = PageForUpdate(PageNumber);
  if (!IsLeafPageType(page->PageType())) {
    std::vector<int32_t> children;
    for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) children.push_back(page->GetRecordNumber(k));
    page.Release();
    for (int32_t child : children) FreeIndexSubtree(child, Depth + 1);
    page = PageForUpdate(PageNumber);
  }
  FreeIndexPage(*page);
}

void TDataCursor::DeleteIndexByPos(uint8_t CurIndexPos, const TIndexDeleteOptions& Options) {
  TIndexFile& file = *FDataTable->IndexFile();
  // The automatic primary index stays: dropping its root would leave every record without a
  // primary key and its pages outside the free chain.
  if (CurIndexPos == 0 && file.AutoPrimaryIndex()) return;
  const uint8_t formerPos = FIndexPos;
  ReloadCurrentIndex(CurIndexPos);
  const int32_t root = file.GetRootPageNumber(CurIndexPos);
  if (root > 0) FreeIndexPages(root);
  file.SetRootPageNumber(CurIndexPos, 0);
  file.DeleteIndex(CurIndexPos, Options.AdjustIndexDefinitions);
  if (CurIndexPos == 0 && Options.AddPrimaryIfNeeded) BuildPrimaryIndex();
  // The definitions under the former position may have moved: read them again.
  ReloadCurrentIndex(formerPos);
}

void TDataCursor::DeleteIndex(const std::string& DeleteIndexName) {
  TableWork().DeleteIndex(&DeleteIndexName);
}

void TDataCursor::DeleteAllIndexes() { TableWork().DeleteIndex(nullptr); }

}  // namespace qdb
