// Cached updates: a private copy of a cursor's records in a temporary table of the in-memory
// database, opened in a session of the cursor's own, edited through the cache cursor and written
// back to the real table in one apply.
//
// The cache is filled by a mode-1 stream (each record keeps the number, ID and hash of its source
// record) and applied by a mode-2 stream of the records the cache cursor marked: a deleted one
// deletes its source record, a changed one changes it, a new one is appended. Each record is
// written on its own, so the records applied before a failure stay applied.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

constexpr const char* kCacheDirectoryPath = "Temp";

bool IsPseudoKeyField(uint16_t FieldNum) {
  return FieldNum == kRecordIDFieldNum || FieldNum == kRecordHashFieldNum;
}

}  // namespace

TDataCursor& TDataCursor::GetCachedUpdatesCursor() {
  if (FCacheDataCursor == nullptr) {
    try {
      if (FCacheDataSession == nullptr)
        FCacheDataSession = DataSession().DataEngine()->StartDataSession();
      if (FCacheDataDirectory == nullptr)
        FCacheDataDirectory = FCacheDataSession->OpenDataDirectory(
            TDataDirectory::kMemoryName, kCacheDirectoryPath, false, false);
      FCacheDataCursor = TDataCursor::Create(*FCacheDataDirectory);
      CreateCacheTable(*FCacheDataCursor);
    } catch (...) {
      try {
        FreeCachedUpdates();
      } catch (...) {
        // The failure to make the cache is the one the caller learns of.
      }
      throw;
    }
  }
  PopulateCachedUpdates();
  return *FCacheDataCursor;
}

void TDataCursor::CreateCacheTable(TDataCursor& Cache) {
  Cache.SetTableName(FCacheDataDirectory->GetTempDataTableName());
  // Errors of the cache name the user's table.
  Cache.SetErrorTableName(FTableName);
  Cache.FCachedUpdates = true;
  Cache.FCacheTable = true;
  Cache.FTemporary = true;
  Cache.FExclusive = true;
  Cache.FSuppressTriggers = true;

  std::vector<TFieldDefinition> fields;
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    const TFieldDefinition* field = GetPhysicalFieldDefinitionByPos(position);
    if (field != nullptr && !field->Hidden) fields.push_back(*field);
  }
  auto inCache = [&](uint16_t fieldNum) {
    if (IsPseudoKeyField(fieldNum)) return true;
    if (fieldNum > FFieldCount) return false;
    for (const TFieldDefinition& field : fields)
      if (field.FieldNum == fieldNum) return true;
    return false;
  };
  // Only the indexes whose every key field the cache has; a primary index it cannot have leaves
  // the automatic one.
  auto keep = [&](const TIndexDefinition& index) {
    for (const uint16_t fieldNum : index.KeyFields) {
      if (fieldNum == 0) break;
      if (!inCache(fieldNum)) return false;
    }
    return true;
  };
  TIndexDefinitionSlots indexes{};
  uint8_t secondary = 0;
  if (const TIndexDefinition* primary = GetIndexDefinition(0); primary && keep(*primary))
    indexes[0] = *primary;
  for (uint8_t pos = 1; pos <= IndexCount(); ++pos)
    if (const TIndexDefinition* index = GetIndexDefinition(pos); index && keep(*index))
      indexes[++secondary] = *index;
  if (const TIndexDefinition* text = GetIndexDefinition(kTextIndexSlot)) {
    TIndexDefinition copy = *text;
    copy.KeyFields.fill(0);
    size_t kept = 0;
    for (const uint16_t fieldNum : text->KeyFields) {
      if (fieldNum == 0) break;
      if (inCache(fieldNum)) copy.KeyFields[kept++] = fieldNum;
    }
    indexes[kTextIndexSlot] = copy;
  }

  GetTextIndexParams();
  const std::vector<std::string> stopWords = TextStopWords();
  TNewTableSettings settings;
  settings.LocaleID = LocaleID();
  settings.UserMajorVersion = UserMajorVersion();
  settings.UserMinorVersion = UserMinorVersion();
  settings.Description = Description();
  settings.IndexPageSize = IndexPageSize();
  settings.BlobBlockSize = BlobBlockSize();
  settings.LastAutoIncID = LastAutoIncID();
  settings.TextIndexStopWords = &stopWords;
  settings.TextIndexSpaceChars = TextSpaceChars();
  settings.TextIndexIncludeChars = TextIncludeChars();
  settings.OverwriteExisting = true;
  settings.LeaveOpen = true;
  Cache.CreateTable(settings, fields, secondary, indexes);

  if (IsPhysicalNavigation()) {
    Cache.SetIndexPos(kPhysicalOrderPos);
  } else if (CurrentIndexName().empty() || Cache.IndexExists(CurrentIndexName())) {
    Cache.SetIndexName(CurrentIndexName());
  }
  if (FResultSet && FSourceTable) {
    // A live result shows its own fields: the cache shows the same, over its own record.
    std::vector<TFieldDefinition> mapping;
    TFieldExpressions expressions;
    for (uint16_t position = 1; position <= FFieldCount; ++position) {
      TFieldDefinition field = GetFieldDefinitionByPos(position);
      if (field.ExpressionField) {
        TExpToken* tree = ExpressionTree(field);
        field.ExpressionTokens = tree ? expressions.Link(*tree) : 0;
      } else if (const TFieldDefinition* stored =
                     Cache.GetPhysicalFieldDefinitionByNumber(field.FieldNum)) {
        field.Offset = stored->Offset;
      }
      mapping.push_back(std::move(field));
    }
    Cache.SetFieldMapping(mapping, std::move(expressions));
  }
}

void TDataCursor::PopulateCachedUpdates() {
  if (FCacheDataCursor == nullptr) return;
  TDataCursor& cache = *FCacheDataCursor;
  // What the fill loads is the source as it is, not a change to apply.
  cache.FCachedUpdates = false;
  try {
    const std::vector<uint8_t> stream = WriteStream(TStreamMode::Copy, true);
    cache.EmptyTable();
    cache.LoadFromStream(stream, TStreamMode::Copy);
    cache.SetLastAutoIncID(LastAutoIncID());
  } catch (...) {
    cache.FCachedUpdates = true;
    try {
      cache.ForceRefresh();
    } catch (...) {
      // The fill's own failure is the one the caller learns of.
    }
    throw;
  }
  cache.FCachedUpdates = true;
  cache.ForceRefresh();
}

void TDataCursor::ApplyCachedUpdatesToCursor(TDataCursor& DestCursor) {
  if (!FCachedUpdates) return;
  const std::vector<uint8_t> stream = WriteStream(TStreamMode::Changes, false);
  DestCursor.LoadFromStream(stream, TStreamMode::Changes);
}

void TDataCursor::FreeCachedUpdates() {
  std::exception_ptr failure;
  if (TDataCursor* cache = std::exchange(FCacheDataCursor, nullptr)) {
    try {
      cache->CloseCursor(true);
    } catch (...) {
      failure = std::current_exception();
    }
    cache->DataDirectory().FreeDataCursor(cache);
  }
  if (TDataDirectory* directory = std::exchange(FCacheDataDirectory, nullptr)) {
    try {
      directory->DataSession()->CloseDataDirectory(directory);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (TDataSession* session = std::exchange(FCacheDataSession, nullptr))
    session->DataEngine()->CloseDataSession(session);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qdb
