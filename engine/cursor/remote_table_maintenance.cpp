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
#include "engine/cursor/remote_table_work.h"
#include "engine/cursor/table_definitions.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_definition.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

constexpr int64_t kVersionCopyData = 43500;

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

TRemoteCursorLink& TRemoteTableWork::WorkLink() {
  TRemoteCursorLink& link = FCursor.EnsureRemote().Link();
  TRemoteCursorCallbacks& callbacks = link.Callbacks();
  // Each callback reads this cursor's callback when the server's call comes, so that one set
  // between two requests is the one asked.
  callbacks.Progress = [this](uint16_t percent) {
    CallbackGuard([&] { FCursor.DoProgress(percent); });
  };
  callbacks.SteppedProgress = [this](const std::string& step, uint16_t percent) {
    CallbackGuard([&] { FCursor.DoSteppedProgress(step, percent); });
  };
  callbacks.Log = [this](const std::string& line) { CallbackGuard([&] { FCursor.DoLog(line); }); };
  callbacks.DataLost = [this](uint8_t cause, const std::string& context, bool& keepGoing,
                              bool& stopAsking) {
    // A cause this side does not know is asked as an unknown one.
    const TDataLossCause known = cause <= static_cast<uint8_t>(TDataLossCause::dlFieldConversion)
                                     ? static_cast<TDataLossCause>(cause)
                                     : TDataLossCause::dlUnknown;
    if (!CallbackGuard([&] { FCursor.DoDataLost(known, context, keepGoing, stopAsking); }))
      keepGoing = false;
  };
  callbacks.CacheError = [this](uint8_t* record, uint8_t* oldRecord, int32_t recordNumber,
                                uint8_t operation, bool retrying, const std::exception& error) {
    using TCursor = TDataCursor;
    uint8_t response = TCursor::kCacheErrorFail;
    const auto type = operation <= TCursor::coDelete
                          ? static_cast<TCursor::TCacheOperation>(operation)
                          : TCursor::coAppend;
    if (!CallbackGuard([&] {
          FCursor.CacheError(recordNumber, record, oldRecord, error, type, retrying, response);
        }))
      response = TCursor::kCacheErrorFail;
    // The server ends the apply with an error reply; here it ends silently, as a local apply.
    if (response == TCursor::kCacheErrorAbort) FCallbackFailure = std::make_exception_ptr(EAbort());
    return response;
  };
  FCallbackFailure = nullptr;
  return link;
}

bool TRemoteTableWork::CallbackGuard(const std::function<void()>& Callback) {
  // After a failure the server's questions get the failure answer without asking again.
  if (FCallbackFailure) return false;
  try {
    Callback();
    return true;
  } catch (...) {
    FCallbackFailure = std::current_exception();
    return false;
  }
}

void TRemoteTableWork::Send(TRemoteCursorLink& Link) {
  try {
    Link.SendAndReceive();
  } catch (...) {
    // The callback's failure made the server stop: it is the one the caller learns of.
    if (FCallbackFailure) std::rethrow_exception(std::exchange(FCallbackFailure, {}));
    throw;
  }
  if (FCallbackFailure) std::rethrow_exception(std::exchange(FCallbackFailure, {}));
}

// ---- create, delete, rename, empty ----

void TRemoteTableWork::CheckOpenTableWork() {
  FCursor.CheckTransaction();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  if (!FCursor.IsOpen()) FCursor.RaiseCursorError(QDB_NEEDEXCLACCESS);
}

void TRemoteTableWork::CreateTable(const TNewTableSettings& Settings,
                                   std::span<const TFieldDefinition> Fields,
                                   uint8_t NumberOfIndexes, const TIndexDefinitionSlots& Indexes) {
  FCursor.CheckTransaction();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  std::vector<TFieldDefinition> fields(Fields.begin(), Fields.end());
  TIndexDefinitionSlots indexes = Indexes;
  FCursor.ValidateTableDefinitions(SettingsToValidate(Settings), fields, NumberOfIndexes, indexes);
  if (!Settings.OverwriteExisting &&
      FCursor.DataDirectory().DataTableExists(FCursor.TableName(), false, FCursor.Temporary()))
    FCursor.RaiseCursorError(QDB_TABLEEXISTS);
  TRemoteCursorLink& link = WorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_CREATETABLE);
    link.PackString(FCursor.TableName());
    link.PackByte(FCursor.Temporary() ? 1 : 0);
    PackSettings(link, Settings);
    PackTextParameters(link, Settings);
    link.PackByte(Settings.OverwriteExisting ? 1 : 0);
    PackStructure(link, fields, NumberOfIndexes, indexes);
    Send(link);
  }
  if (Settings.LeaveOpen) FCursor.OpenCursor();
}

void TRemoteTableWork::DeleteTable() {
  CheckClosedAndKnown(FCursor);
  TRemoteCursorLink& link = WorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_DELETETABLE);
  link.PackString(FCursor.TableName());
  Send(link);
}

void TRemoteTableWork::RenameTable(const std::string& NewTableName) {
  CheckClosedAndKnown(FCursor);
  TRemoteCursorLink& link = WorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_RENAMETABLE);
  link.PackString(FCursor.TableName());
  link.PackString(NewTableName);
  Send(link);
}

void TRemoteTableWork::EmptyTable() {
  CheckOpenTableWork();
  TRemoteCursorLink& link = WorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_EMPTYTABLE);
    Send(link);
    link.UnpackCursorInfo();
  }
  FCursor.TakeRemotePosition();
}

// ---- verify, repair, upgrade ----

bool TRemoteTableWork::RepairTable(const TDataCursor::TRepairOptions& Options) {
  const bool verify = Options.VerifyOnly && !Options.RecoverDeletedRecords;
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  if (!verify) FCursor.CheckNotReadOnly();
  TRemoteCursorLink& link = WorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_REPAIRTABLE);
  link.PackString(FCursor.TableName());
  link.PackByte(Options.VerifyOnly ? 1 : 0);
  link.PackByte(Options.FixBlobSignatures ? 1 : 0);
  link.PackByte(Options.SendProgress ? 1 : 0);
  link.PackByte(Options.SendLog ? 1 : 0);
  link.PackByte(Options.ForceIndexRebuild ? 1 : 0);
  Send(link);
  return link.UnpackBoolean();
}

void TRemoteTableWork::UpgradeTable(bool SendProgress, bool SendLog) {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  TRemoteCursorLink& link = WorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_UPGRADETABLE);
    link.PackString(FCursor.TableName());
    link.PackByte(SendProgress ? 1 : 0);
    link.PackByte(SendLog ? 1 : 0);
    Send(link);
  }
  // As after a local upgrade.
  FCursor.SetLogCallback(nullptr, nullptr);
  FCursor.SetSteppedProgressCallback(nullptr, nullptr);
}

// ---- optimise, copy, alter ----

int32_t TRemoteTableWork::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                                        bool SendProgress) {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  TRemoteCursorLink& link = WorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_OPTIMIZETABLE);
  link.PackString(FCursor.TableName());
  link.PackString(OptimizeIndexName);
  link.PackByte(SuppressBackups ? 1 : 0);
  link.PackByte(SendProgress ? 1 : 0);
  Send(link);
  return 0;
}

void TRemoteTableWork::CopyTable(const std::string& NewDataDirectoryName,
                                 const std::string& NewTableName,
                                 const TDataCursor::TCopyTableOptions& Options) {
  FCursor.CheckTransaction();
  // The server copies its cursor's table: a closed cursor is opened for the copy and closed
  // again, as a local one.
  const bool wasOpen = FCursor.IsOpen();
  if (!wasOpen) FCursor.OpenCursor();
  try {
    TRemoteCursorLink& link = WorkLink();
    {
      TRemoteCursorLink::TRequest request(link);
      link.Begin(REQUEST_COPYTABLE);
      link.PackString(NewDataDirectoryName);
      link.PackString(NewTableName);
      link.PackByte(Options.CopyIndexes ? 1 : 0);
      link.PackByte(Options.SendProgress ? 1 : 0);
      if (link.Session().RemoteEngineVersion() >= kVersionCopyData)
        link.PackByte(Options.CopyData ? 1 : 0);
      Send(link);
      link.UnpackCursorInfo();
    }
    FCursor.TakeRemotePosition();
  } catch (...) {
    if (!wasOpen) FCursor.CloseCursor(false);
    throw;
  }
  if (!wasOpen) FCursor.CloseCursor(false);
}

void TRemoteTableWork::AlterTable(const TNewTableSettings& Settings,
                                  const TDataCursor::TAlterOptions& Options,
                                  std::span<const TFieldDefinition> FieldDefinitions,
                                  uint8_t NumberOfIndexes,
                                  const TIndexDefinitionSlots& IndexDefinitions) {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  std::vector<TFieldDefinition> fields(FieldDefinitions.begin(), FieldDefinitions.end());
  TIndexDefinitionSlots indexes = IndexDefinitions;
  FCursor.ValidateTableDefinitions(SettingsToValidate(Settings), fields, NumberOfIndexes, indexes);
  TRemoteCursorLink& link = WorkLink();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_ALTERTABLE);
  link.PackString(FCursor.TableName());
  PackSettings(link, Settings);
  PackTextParameters(link, Settings);
  link.PackByte(Options.SuppressBackups ? 1 : 0);
  link.PackByte(Options.SendProgress ? 1 : 0);
  link.PackByte(Options.SendDataLost ? 1 : 0);
  PackStructure(link, fields, NumberOfIndexes, indexes);
  Send(link);
}

}  // namespace qdb
