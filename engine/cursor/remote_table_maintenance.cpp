// The whole-table operations of a cursor of a remote database: create, delete, rename, empty,
// verify and repair, upgrade, optimise, copy and alter. The cursor makes the checks a local one
// makes first (transaction, open or closed, exclusive, writable, the definitions), then sends one
// request that names the table to its server cursor; the server does the work on its own files.
//
// While the server works it sends progress, stepped progress, log lines and data-lost questions
// for this cursor: they reach the cursor's own callbacks in the order they come, and a
// data-lost answer goes back as the callback left it. A callback that raises is answered as the
// server's failure answer (stop), and its exception reaches the caller once the reply is in.
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_link.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_definition.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

constexpr int64_t kVersionCopyData = 43500;

int32_t RoundUpTo8(int32_t value) {
  return value < 0 ? value : (value + 7) / 8 * 8;
}

// What create and alter check the definitions against, with the sizes the server will use.
TTableSettings SettingsToValidate(const TNewTableSettings& settings) {
  return {.LocaleID = settings.LocaleID,
          .Encrypted = settings.Encrypted,
          .Password = settings.Password,
          .IndexPageSize = RoundUpTo8(settings.IndexPageSize),
          .BlobBlockSize = RoundUpTo8(settings.BlobBlockSize)};
}

// The settings create and alter share, from the locale to the last auto-increment value, then
// the full-text parameters.
void PackSettings(TRemoteCursorLink& link, const TNewTableSettings& settings) {
  link.PackInteger(settings.LocaleID);
  link.PackWord(settings.UserMajorVersion);
  link.PackWord(settings.UserMinorVersion);
  link.PackByte(settings.Encrypted ? 1 : 0);
  link.PackString(settings.Password);
  link.PackString(settings.Description);
  link.PackInteger(RoundUpTo8(settings.IndexPageSize));
  link.PackInteger(RoundUpTo8(settings.BlobBlockSize));
  link.PackInteger(settings.LastAutoIncID);
}

void PackTextParameters(TRemoteCursorLink& link, const TNewTableSettings& settings) {
  if (settings.TextIndexStopWords == nullptr) {
    link.PackInteger(-1);
  } else {
    link.PackInteger(static_cast<int32_t>(settings.TextIndexStopWords->size()));
    for (const std::string& word : *settings.TextIndexStopWords) link.PackString(word);
  }
  link.PackString(CharSetToStr(settings.TextIndexSpaceChars));
  link.PackString(CharSetToStr(settings.TextIndexIncludeChars));
}

// The field count and definitions, the index count, slots 0 to that count and slot 31.
void PackStructure(TRemoteCursorLink& link, std::span<const TFieldDefinition> fields,
                   uint8_t numberOfIndexes, const TIndexDefinitionSlots& indexes) {
  std::vector<uint8_t> image(kFieldDefinitionSize);
  link.PackWord(static_cast<uint16_t>(fields.size()));
  for (const TFieldDefinition& field : fields) {
    EncodeFieldDefinition(field, image.data());
    link.Pack(image.data(), static_cast<int32_t>(image.size()));
  }
  link.PackByte(numberOfIndexes);
  for (uint8_t position = 0; position <= numberOfIndexes; ++position) {
    EncodeIndexDefinition(indexes[position], image.data());
    link.Pack(image.data(), static_cast<int32_t>(image.size()));
  }
  EncodeIndexDefinition(indexes[kTextIndexSlot], image.data());
  link.Pack(image.data(), static_cast<int32_t>(image.size()));
}

}  // namespace

// ---- the link and its callbacks ----

TRemoteCursorLink& TDataCursor::RemoteWorkLink() {
  TRemoteCursorLink& link = EnsureRemote().Link();
  TRemoteCursorCallbacks& callbacks = link.Callbacks();
  // Each callback reads this cursor's callback when the server's call comes, so that one set
  // between two requests is the one asked.
  callbacks.Progress = [this](uint16_t percent) {
    RemoteCallbackGuard([&] { DoProgress(percent); });
  };
  callbacks.SteppedProgress = [this](const std::string& step, uint16_t percent) {
    RemoteCallbackGuard([&] { DoSteppedProgress(step, percent); });
  };
  callbacks.Log = [this](const std::string& line) { RemoteCallbackGuard([&] { DoLog(line); }); };
  callbacks.DataLost = [this](uint8_t cause, const std::string& context, bool& keepGoing,
                              bool& stopAsking) {
    // A cause this side does not know is asked as an unknown one.
    const TDataLossCause known = cause <= static_cast<uint8_t>(TDataLossCause::dlFieldConversion)
                                     ? static_cast<TDataLossCause>(cause)
                                     : TDataLossCause::dlUnknown;
    if (!RemoteCallbackGuard([&] { DoDataLost(known, context, keepGoing, stopAsking); }))
      keepGoing = false;
  };
  callbacks.CacheError = [this](uint8_t* record, uint8_t* oldRecord, int32_t recordNumber,
                                uint8_t operation, bool retrying, const std::exception& error) {
    uint8_t response = kCacheErrorFail;
    const auto type = operation <= coDelete ? static_cast<TCacheOperation>(operation) : coAppend;
    if (!RemoteCallbackGuard(
            [&] { CacheError(recordNumber, record, oldRecord, error, type, retrying, response); }))
      response = kCacheErrorFail;
    // The server ends the apply with an error reply; here it ends silently, as a local apply.
    if (response == kCacheErrorAbort) FRemoteCallbackFailure = std::make_exception_ptr(EAbort());
    return response;
  };
  FRemoteCallbackFailure = nullptr;
  return link;
}

bool TDataCursor::RemoteCallbackGuard(const std::function<void()>& Callback) {
  // After a failure the server's questions get the failure answer without asking again.
  if (FRemoteCallbackFailure) return false;
  try {
    Callback();
    return true;
  } catch (...) {
    FRemoteCallbackFailure = std::current_exception();
    return false;
  }
}

void TDataCursor::SendRemoteWork(TRemoteCursorLink& Link) {
  try {
    Link.SendAndReceive();
  } catch (...) {
    // The callback's failure made the server stop: it is the one the caller learns of.
    if (FRemoteCallbackFailure) std::rethrow_exception(std::exchange(FRemoteCallbackFailure, {}));
    throw;
  }
  if (FRemoteCallbackFailure) std::rethrow_exception(std::exchange(FRemoteCallbackFailure, {}));
}

// ---- create, delete, rename, empty ----

void TDataCursor::CheckRemoteTableWork() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (!FIsOpen) RaiseCursorError(QDB_NEEDEXCLACCESS);
}

void TDataCursor::RemoteCreateTable(const TNewTableSettings& Settings,
                                    std::span<const TFieldDefinition> Fields,
                                    uint8_t NumberOfIndexes, const TIndexDefinitionSlots& Indexes) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  std::vector<TFieldDefinition> fields(Fields.begin(), Fields.end());
  TIndexDefinitionSlots indexes = Indexes;
  ValidateTableDefinitions(SettingsToValidate(Settings), fields, NumberOfIndexes, indexes);
  if (!Settings.OverwriteExisting && FDataDirectory.DataTableExists(FTableName, false, FTemporary))
    RaiseCursorError(QDB_TABLEEXISTS);
  TRemoteCursorLink& link = RemoteWorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_CREATETABLE);
    link.PackString(FTableName);
    link.PackByte(FTemporary ? 1 : 0);
    PackSettings(link, Settings);
    PackTextParameters(link, Settings);
    link.PackByte(Settings.OverwriteExisting ? 1 : 0);
    PackStructure(link, fields, NumberOfIndexes, indexes);
    SendRemoteWork(link);
  }
  if (Settings.LeaveOpen) OpenCursor();
}

void TDataCursor::CheckRemoteTableClosedAndKnown() {
  CheckTransaction();
  CheckNotOpen();
  // An encrypted table's password must be known here too.
  TDataHeader header;
  std::string password;
  GetDataHeader(header, password);
}

void TDataCursor::RemoteDeleteTable() {
  CheckRemoteTableClosedAndKnown();
  TRemoteCursorLink& link = RemoteWorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_DELETETABLE);
  link.PackString(FTableName);
  SendRemoteWork(link);
}

void TDataCursor::RemoteRenameTable(const std::string& NewTableName) {
  CheckRemoteTableClosedAndKnown();
  TRemoteCursorLink& link = RemoteWorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_RENAMETABLE);
  link.PackString(FTableName);
  link.PackString(NewTableName);
  SendRemoteWork(link);
}

void TDataCursor::RemoteEmptyTable() {
  CheckRemoteTableWork();
  TRemoteCursorLink& link = RemoteWorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_EMPTYTABLE);
    SendRemoteWork(link);
    link.UnpackCursorInfo();
  }
  TakeRemotePosition();
}

// ---- verify, repair, upgrade ----

bool TDataCursor::RemoteRepairTable(const TRepairOptions& Options) {
  const bool verify = Options.VerifyOnly && !Options.RecoverDeletedRecords;
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!verify) CheckNotReadOnly();
  TRemoteCursorLink& link = RemoteWorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_REPAIRTABLE);
  link.PackString(FTableName);
  link.PackByte(Options.VerifyOnly ? 1 : 0);
  link.PackByte(Options.FixBlobSignatures ? 1 : 0);
  link.PackByte(Options.SendProgress ? 1 : 0);
  link.PackByte(Options.SendLog ? 1 : 0);
  link.PackByte(Options.ForceIndexRebuild ? 1 : 0);
  SendRemoteWork(link);
  return link.UnpackBoolean();
}

void TDataCursor::RemoteUpgradeTable(bool SendProgress, bool SendLog) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  TRemoteCursorLink& link = RemoteWorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_UPGRADETABLE);
    link.PackString(FTableName);
    link.PackByte(SendProgress ? 1 : 0);
    link.PackByte(SendLog ? 1 : 0);
    SendRemoteWork(link);
  }
  // As after a local upgrade.
  SetLogCallback(nullptr, nullptr);
  SetSteppedProgressCallback(nullptr, nullptr);
}

// ---- optimise, copy, alter ----

int32_t TDataCursor::RemoteOptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                                         bool SendProgress) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  TRemoteCursorLink& link = RemoteWorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_OPTIMIZETABLE);
  link.PackString(FTableName);
  link.PackString(OptimizeIndexName);
  link.PackByte(SuppressBackups ? 1 : 0);
  link.PackByte(SendProgress ? 1 : 0);
  SendRemoteWork(link);
  return 0;
}

void TDataCursor::RemoteCopyTable(const std::string& NewDataDirectoryName,
                                  const std::string& NewTableName,
                                  const TCopyTableOptions& Options) {
  CheckTransaction();
  // The server copies its cursor's table: a closed cursor is opened for the copy and closed
  // again, as a local one.
  const bool wasOpen = FIsOpen;
  if (!wasOpen) OpenCursor();
  try {
    TRemoteCursorLink& link = RemoteWorkLink();
    {
      TRemoteCursorLink::TRequest request(link);
      link.Begin(REQUEST_COPYTABLE);
      link.PackString(NewDataDirectoryName);
      link.PackString(NewTableName);
      link.PackByte(Options.CopyIndexes ? 1 : 0);
      link.PackByte(Options.SendProgress ? 1 : 0);
      if (link.Session().RemoteEngineVersion() >= kVersionCopyData)
        link.PackByte(Options.CopyData ? 1 : 0);
      SendRemoteWork(link);
      link.UnpackCursorInfo();
    }
    TakeRemotePosition();
  } catch (...) {
    if (!wasOpen) CloseCursor(false);
    throw;
  }
  if (!wasOpen) CloseCursor(false);
}

void TDataCursor::RemoteAlterTable(const TNewTableSettings& Settings, const TAlterOptions& Options,
                                   std::span<const TFieldDefinition> FieldDefinitions,
                                   uint8_t NumberOfIndexes,
                                   const TIndexDefinitionSlots& IndexDefinitions) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  std::vector<TFieldDefinition> fields(FieldDefinitions.begin(), FieldDefinitions.end());
  TIndexDefinitionSlots indexes = IndexDefinitions;
  ValidateTableDefinitions(SettingsToValidate(Settings), fields, NumberOfIndexes, indexes);
  TRemoteCursorLink& link = RemoteWorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_ALTERTABLE);
  link.PackString(FTableName);
  PackSettings(link, Settings);
  PackTextParameters(link, Settings);
  link.PackByte(Options.SuppressBackups ? 1 : 0);
  link.PackByte(Options.SendProgress ? 1 : 0);
  link.PackByte(Options.SendDataLost ? 1 : 0);
  PackStructure(link, fields, NumberOfIndexes, indexes);
  SendRemoteWork(link);
}

}  // namespace qdb
