// The upgrade of a closed table of format versions 0 to 5 (layouts in older_data_header.h and
// older_table_files.h) to the current format.
//
// The new data, index and BLOB files are written as a work table in the temporary folder; only
// when all three are complete does the one table file swap set the old files aside under the
// upgrade extensions and move the new ones in, so a failure at any point leaves the old table as
// it was and no work files behind. The repair that follows fills the indexes and checks the BLOB
// chains, its lines following in the same log.
//
// Record numbers, record links and BLOB block numbers keep their places: record i and block j of
// the old files are record i and block j of the new ones, so the free chains stay as they were.
// Full-text parameter pages are copied in chain order onto new pages, each linked to the page
// copied after it.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/canonical_text.h"
#include "engine/base/data_locales.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/field_type_rules.h"
#include "engine/base/locale_settings.h"
#include "engine/base/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/older_data_header.h"
#include "engine/cursor/older_table_files.h"
#include "engine/cursor/record_fields.h"
#include "engine/cursor/stepped_progress.h"
#include "engine/cursor/table_file_swap.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_page.h"
#include "engine/storage/index_page_format.h"
#include "engine/storage/stored_layout.h"
#include "engine/storage/table_file_format.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

constexpr const char* kVersionText = "4.00";
constexpr const char* kUpgradedTo = " upgraded to latest table version 4.00";
constexpr size_t kMaxNameLength = 60;

// The engine's formats switched to a locale's for a while, under the locale section.
class TLocaleFormatsSwitch {
 public:
  explicit TLocaleFormatsSwitch(int32_t LocaleID) {
    LockLocaleSettings();
    GetLocaleSettings(FSaved);
    try {
      TLocaleSettings settings;
      TDataLocales::GetDefaultLocaleSettings(LocaleID, settings);
      SetLocaleSettings(settings);
    } catch (...) {
      UnlockLocaleSettings();
      throw;
    }
  }
  ~TLocaleFormatsSwitch() {
    SetLocaleSettings(FSaved);
    UnlockLocaleSettings();
  }
  TLocaleFormatsSwitch(const TLocaleFormatsSwitch&) = delete;
  TLocaleFormatsSwitch& operator=(const TLocaleFormatsSwitch&) = delete;

 private:
  TLocaleSettings FSaved;
};

// One older file, read whole structures at a time; a short read raises 9217.
class TOlderFile {
 public:
  TOlderFile(bool InMemory, const std::string& Name) {
    FFile.SetInMemory(InMemory);
    FFile.SetFileName(Name);
    FFile.SetExclusive(true);
    FFile.OpenFile();
  }
  ~TOlderFile() {
    try {
      FFile.CloseFile();
    } catch (...) {
      // A destructor must not throw; the older file's handle goes with the object.
    }
  }
  TOlderFile(const TOlderFile&) = delete;
  TOlderFile& operator=(const TOlderFile&) = delete;

  std::vector<uint8_t> Read(int64_t Position, int32_t Length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(0, Length)));
    FFile.Seek(Position, 0);
    if (Length > 0) FFile.Read(bytes.data(), Length);
    return bytes;
  }
  int64_t Size() { return FFile.GetSize(); }

 private:
  TEngineFile FFile;
};

bool FileExists(bool InMemory, const std::string& Name) {
  TEngineFile file;
  file.SetInMemory(InMemory);
  file.SetFileName(Name);
  return file.Exists();
}

bool IsAutoInc(const TFieldDefinition& Field) {
  return Field.DataType == kTypeInteger && Field.SubType == kSubTypeAutoInc;
}

// The work table's database and name, and its removal unless it was swapped in.
struct TWorkTable {
  TDataDirectory* Directory = nullptr;
  bool OwnDirectory = false;
  std::string Name;
  TDataCursor* Cursor = nullptr;
  bool SwappedIn = false;
  TDataSession* Session = nullptr;

  ~TWorkTable() {
    try {
      if (Cursor != nullptr) {
        if (!SwappedIn) {
          Cursor->CloseCursor(true);
          Cursor->SetExclusive(true);
          if (Directory->DataTableExists(Name, false, false)) Cursor->DeleteTable();
        }
        Directory->FreeDataCursor(Cursor);
      }
    } catch (...) {
      // The failure that ended the upgrade is the one to report.
    }
    if (OwnDirectory && Directory != nullptr) {
      try {
        Session->CloseDataDirectory(Directory);
      } catch (...) {
        // Cleanup after the upgrade: a close that fails must not hide its outcome.
      }
    }
  }
};

}  // namespace

std::string TDataCursor::ConvertOldValueText(const std::string& Text, uint8_t DataType) {
  if (Text.empty()) return Text;
  TLocaleSettings formats;
  GetLocaleSettings(formats);
  const std::string upper = UpperCase(Trim(Text));
  TDateTime value = 0;
  switch (DataType) {
    case kTypeDate:
      if (upper == "DATE") return "CURRENT_DATE";
      if (TryStrToDate(Text, value, formats)) return DateToAnsiStr(value);
      return Text;
    case kTypeTime:
      if (upper == "TIME") return "CURRENT_TIME";
      if (TryStrToTime(Text, value, formats)) return TimeToAnsiStr(value, true);
      return Text;
    case kTypeTimeStamp:
      if (upper == "NOW") return "CURRENT_TIMESTAMP";
      if (upper == "DATE") return "CURRENT_DATE";
      if (upper == "TIME") return "CURRENT_TIME";
      if (TryStrToDate(Text, value, formats)) return DateToAnsiStr(value);
      if (TryStrToTime(Text, value, formats)) return TimeToAnsiStr(value, true);
      if (TryStrToDateTime(Text, value, formats)) return DateTimeToAnsiStr(value, true);
      return Text;
    case kTypeFloat:
      return FloatToAnsiStr(StrToFloat(Text, formats));
    case kTypeBcd:
      return CurrToAnsiStr(StrToCurr(Text, formats));
    default:
      return Text;
  }
}

TMD5Digest TDataCursor::CalcUpgradeRecordHash(const uint8_t* Record,
                                              std::span<const TFieldDefinition> Fields,
                                              uint16_t RecordLength) {
  // Stored fields are never hidden; BLOB slots are left out whether or not the table has any.
  return qdb::CalcRecordHash(Record, RecordLength, Fields, true);
}

void TDataCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  if (IsRemote()) return RemoteUpgradeTable(SendProgress, SendLog);
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  TDataSession& session = DataSession();
  const TDataEngine& engine = *session.DataEngine();
  const std::string name = ProperTableName();
  const bool inMemory = FDataDirectory.InMemory();
  const std::string base = FDataDirectory.Directory() + FTableName;

  std::vector<uint8_t> headerImage;
  {
    TOlderFile data(inMemory, base + engine.DataExtension);
    const int64_t size = data.Size();
    headerImage = data.Read(0, static_cast<int32_t>(std::min<int64_t>(size, kOlderDataHeaderSize)));
  }
  const uint8_t version = headerImage.size() > 8 ? headerImage[8] : 0xFF;
  if (version == kTableFileVersion) {
    DoLog(name + " is already at the highest table version of " + kVersionText +
          ", upgrade aborted");
    return;
  }
  if (version > kTableFileVersion) {
    DoLog(name + " is already at a higher table version then the current engine version" +
          ", upgrade aborted");
    return;
  }
  if (headerImage.size() < static_cast<size_t>(kOlderDataHeaderSize))
    RaiseCursorError(QDB_READERR);
  DoLog("Upgrade of table " + name + " to version " + kVersionText + " started at " +
        DateTimeToStr(Now()));

  const TOlderDataHeader older = ConvertOlderDataHeader(headerImage.data(), engine.SignatureDigest());
  const TDataHeader& oldHeader = older.Header;
  const bool scrambled = oldHeader.Encrypted;
  std::string password;
  if (scrambled) RequirePassword(oldHeader, older.Password, true, password);

  // ---- field definitions ----
  auto data = std::make_unique<TOlderFile>(inMemory, base + engine.DataExtension);
  const int32_t definitionSize = OlderFieldDefinitionSize(version);
  std::vector<uint8_t> definitions =
      data->Read(kOlderDataHeaderSize, oldHeader.FieldCount * definitionSize);
  if (scrambled)
    UnscrambleOlder(definitions.data(), OlderScrambledDefinitionsLength(
                                            version, static_cast<int32_t>(definitions.size())));
  std::vector<TOlderField> fields;
  std::vector<TFieldDefinition> newFields;
  {
    TLocaleFormatsSwitch formats(oldHeader.LocaleID);
    TSteppedProgress progress(*this, "Upgrading field definitions for " + name);
    for (uint16_t i = 0; i < oldHeader.FieldCount; ++i) {
      TOlderField field = DecodeOlderField(definitions.data() + i * definitionSize, version);
      TFieldDefinition& definition = field.Definition;
      if (version < 4) definition.CharCase = 0;
      definition.Compression = 0;
      if (definition.DataType == kTypeBlob && definition.SubType != 0 &&
          definition.SubType != kSubTypeMemo && definition.SubType != kSubTypeGraphic)
        definition.SubType = 0;
      if (version <= 4) {
        definition.Minimum = ConvertOldValueText(definition.Minimum, definition.DataType);
        definition.Maximum = ConvertOldValueText(definition.Maximum, definition.DataType);
        definition.Default = ConvertOldValueText(definition.Default, definition.DataType);
      }
      if (SameText(definition.FieldName, "RecordID") ||
          SameText(definition.FieldName, "RecordHash")) {
        const std::string renamed = ("_" + definition.FieldName).substr(0, kMaxNameLength);
        DoLog("Field name '" + definition.FieldName + "'" +
              " is a reserved field name and has been changed to " + "'" + renamed + "'");
        definition.FieldName = renamed;
      }
      SetFieldDataSize(definition);
      SetFieldDataDecimals(definition);
      fields.push_back(field);
      newFields.push_back(definition);
      progress.Report(i + 1, oldHeader.FieldCount);
    }
    progress.Finish();
  }

  // ---- index header ----
  const std::string oldIndexName = base + engine.IndexExtension;
  const bool hasIndexFile = FileExists(inMemory, oldIndexName);
  TOlderIndexHeader indexHeader;
  std::vector<std::vector<uint8_t>> paramPages;
  if (hasIndexFile) {
    TOlderFile index(inMemory, oldIndexName);
    std::vector<uint8_t> area = index.Read(0, OlderIndexHeaderSize(version));
    if (scrambled) UnscrambleOlder(area.data(), static_cast<int32_t>(area.size()));
    indexHeader = DecodeOlderIndexHeader(area.data(), version);
    // The parameter pages in chain order; a chain that comes back on itself ends there.
    const int64_t pages = index.Size() / kOlderIndexPageSize;
    std::set<int32_t> met;
    for (int32_t page = indexHeader.FirstParamsPage;
         page > 0 && page < pages && met.insert(page).second;) {
      std::vector<uint8_t> image =
          index.Read(static_cast<int64_t>(page) * kOlderIndexPageSize, kOlderIndexPageSize);
      if (scrambled) UnscrambleOlder(image.data(), kOlderIndexPageSize);
      page = GetInt32LE(image.data() + 7);
      paramPages.push_back(std::move(image));
    }
  }
  TIndexDefinitionSlots indexes = indexHeader.Slots;
  for (int slot = 0; slot <= indexHeader.IndexCount && slot < kTextIndexSlot; ++slot) {
    TIndexDefinition& index = indexes[static_cast<size_t>(slot)];
    index.NoKeyStatistics = false;
    index.IndexChanged = false;
    index.RemoveIndex = false;
  }
  if (indexHeader.RecordIDPrimary) indexes[0] = MakeAutoPrimaryIndexDefinition();

  // ---- the work table ----
  TWorkTable work;
  work.Session = &session;
  if (inMemory || engine.TempTablesInDataDirectory || session.PrivateDirectory().empty()) {
    work.Directory = &FDataDirectory;
  } else {
    work.Directory = session.OpenDataDirectory(session.PrivateDirectory(),
                                               session.PrivateDirectory(), false, false);
    work.OwnDirectory = true;
  }
  work.Name = RemoveFileExt(work.Directory->GetTempDataTableName(), engine.DataTempExtension);
  work.Cursor = TDataCursor::Create(*work.Directory);
  TDataCursor& target = *work.Cursor;
  target.SetTableName(work.Name);
  target.SetErrorTableName(name);
  target.SetExclusive(true);
  int32_t blockSize = (oldHeader.BlobBlockSize + 7) / 8 * 8;
  if (oldHeader.BlobFieldCount == 0 && blockSize < kMinBlobBlockSize) blockSize = 512;
  target.CreateTable({.LocaleID = oldHeader.LocaleID,
                      .UserMajorVersion = oldHeader.UserMajorVersion,
                      .UserMinorVersion = oldHeader.UserMinorVersion,
                      .Encrypted = oldHeader.Encrypted,
                      .Password = password,
                      .Description = oldHeader.Description,
                      .IndexPageSize = kOlderIndexPageSize,
                      .BlobBlockSize = blockSize,
                      .LastAutoIncID = oldHeader.LastRecordID,
                      .OverwriteExisting = true,
                      .LeaveOpen = true},
                     newFields, indexHeader.IndexCount, indexes);
  DoLog("Field definitions of " + name + kUpgradedTo);

  // ---- records ----
  TDataFile& newData = *target.FDataTable->DataFile();
  const std::span<const TFieldDefinition> stored = newData.FieldDefinitions();
  const uint16_t recordLength = newData.Header().RecordLength;
  const int32_t slots = std::max(0, oldHeader.NextEndingRecord - 1);
  const int64_t firstRecord =
      kOlderDataHeaderSize + static_cast<int64_t>(oldHeader.FieldCount) * definitionSize;
  {
    TSteppedProgress progress(*this, "Upgrading records for " + name);
    for (int32_t i = 1; i <= slots; ++i) {
      std::vector<uint8_t> old = data->Read(firstRecord + static_cast<int64_t>(i - 1) *
                                                             oldHeader.RecordLength,
                                           oldHeader.RecordLength);
      if (scrambled) UnscrambleOlder(old.data(), oldHeader.RecordLength);
      std::vector<uint8_t> record(recordLength, 0);
      std::memcpy(record.data(), old.data(), std::min<size_t>(9, old.size()));
      int32_t blobPosition = 0;
      for (size_t f = 0; f < fields.size(); ++f) {
        const TFieldDefinition& field = stored[f];
        const uint8_t* from = old.data() + fields[f].OldOffset;
        uint8_t* to = record.data() + field.Offset;
        const size_t room = old.size() - std::min<size_t>(old.size(), fields[f].OldOffset);
        auto copy = [&](uint8_t* To, const uint8_t* From, size_t Length) {
          std::memcpy(To, From, std::min(Length, room));
        };
        if (IsAutoInc(field)) {
          to[0] = 1;
          copy(to + 1, from, 4);
        } else if (field.DataType == kTypeBlob) {
          ++blobPosition;
          if (version <= 4) {
            copy(to, from, 5);
            PutInt32LE(to + 1, OlderBlockNumber(GetInt32LE(to + 1), version,
                                                oldHeader.BlobBlockSize));
            if (version <= 3)
              PutInt32LE(to + 5, (i - 1) * oldHeader.BlobFieldCount + blobPosition);
            else
              copy(to + 5, from + 5, 4);
          } else {
            copy(to, from, 9);
          }
        } else if (field.DataType == kTypeBcd && version <= 4) {
          to[0] = from[0];
          uint8_t value[8] = {};
          copy(value, from + 1, 8);
          TBcd bcd{};
          CurrencyToBCD(fields[f].BcdDecimals, bcd,
                        OldBCDToCurrency(GetInt64LE(value)));
          std::memcpy(to + 1, &bcd, std::min<size_t>(sizeof(bcd), field.DataSize));
        } else {
          copy(to, from, field.DataSize + 1u);
        }
      }
      PutRecordHash(CalcUpgradeRecordHash(record.data(), stored, recordLength), record.data());
      TRecordPin pin = target.AllocateRecord();
      if (!pin || pin->Number() != i) RaiseCursorError(QDB_WRITEERR);
      std::memcpy(pin->Buffer(), record.data(), recordLength);
      pin->SetIsDirty(true);
      progress.Report(i, slots);
    }
    progress.Finish();
  }
  newData.SetNextFreeRecordNumber(oldHeader.NextFreeRecord);
  newData.SetLastRecordID(oldHeader.LastRecordID);
  newData.SetLastAutoIncID(oldHeader.LastRecordID);
  newData.SetLastBlobSignature(version <= 3 ? oldHeader.BlobFieldCount * (oldHeader.NextEndingRecord - 1)
                                            : oldHeader.LastBlobSignature);
  newData.SetRecordCount(0);
  DoLog(std::to_string(slots) + " records of " + name + kUpgradedTo);

  // ---- indexes: definitions (made with the table) and the full-text parameters ----
  {
    TSteppedProgress progress(*this, "Upgrading index definitions for " + name);
    for (int k = 1; k <= indexHeader.IndexCount; ++k) progress.Report(k, indexHeader.IndexCount);
    progress.Finish();
  }
  if (!paramPages.empty()) {
    const int32_t area = target.IndexPageBufferSize();
    TPagePin previous;
    for (const std::vector<uint8_t>& image : paramPages) {
      TPagePin page = target.AllocateTextParamsPage();
      if (!page) RaiseCursorError(QDB_WRITEERR);
      page->SetPageType(kPageRawData);
      page->AllocateBuffer();
      std::memcpy(page->Buffer(), image.data() + kPageHeaderSize,
                  static_cast<size_t>(std::min(area, kOlderIndexPageSize - kPageHeaderSize)));
      page->SetRightNumber(0);
      page->SetIsDirty(true);
      if (previous)
        previous->SetRightNumber(page->Number());
      else
        target.SetTextParamsPageNumber(page->Number());
      previous = std::move(page);
    }
    // The copied chain is the table's; the defaults the new table was made with are not written.
    target.FTextParamsDirty = false;
    target.FTextParamsRead = false;
  }
  DoLog("Index definitions of " + name + kUpgradedTo);

  // ---- BLOB file ----
  if (oldHeader.BlobFieldCount > 0) {
    TOlderFile blobs(inMemory, base + engine.BlobExtension);
    std::vector<uint8_t> image = blobs.Read(0, kOlderBlobHeaderSize);
    if (scrambled) UnscrambleOlder(image.data(), kOlderBlobHeaderSize);
    const TOlderBlobHeader blobHeader =
        DecodeOlderBlobHeader(image.data(), version, oldHeader.BlobBlockSize);
    DoLog("BLOB header of " + name + kUpgradedTo);
    const int32_t oldSize = oldHeader.BlobBlockSize;
    const int32_t count = std::max(0, blobHeader.NextEndingBlock - 1);
    TSteppedProgress progress(*this, "Upgrading BLOB blocks for " + name);
    for (int32_t j = 1; j <= count; ++j) {
      std::vector<uint8_t> old =
          blobs.Read(kOlderBlobHeaderSize + static_cast<int64_t>(j - 1) * oldSize, oldSize);
      if (scrambled) {
        UnscrambleOlder(old.data(), kBlockHeaderSize);
        UnscrambleOlder(old.data() + kBlockHeaderSize, oldSize - kBlockHeaderSize);
      }
      const TBlockHeader header = DecodeBlockHeader(old.data());
      TBlockPin block = target.AllocateBlock();
      if (!block || block->Number() != j) RaiseCursorError(QDB_WRITEERR);
      block->SetPrevNumber(OlderBlockNumber(header.PrevNumber, version, oldSize));
      block->SetNextNumber(OlderBlockNumber(header.NextNumber, version, oldSize));
      block->SetSignature(header.Signature);
      block->SetTotalLength(header.TotalLength);
      const auto length = static_cast<uint16_t>(
          std::min<int32_t>(header.Length, oldSize - kBlockHeaderSize));
      block->PutBlockData(0, length, old.data() + kBlockHeaderSize);
      block->SetLength(header.Length);
      block->SetIsDirty(true);
      progress.Report(j, count);
    }
    progress.Finish();
    target.FDataTable->BlobFile()->SetNextFreeBlockNumber(blobHeader.NextFreeBlock);
    DoLog(std::to_string(count) + " BLOB blocks of " + name + kUpgradedTo);
  }

  // ---- the swap and the repair ----
  target.FlushBuffers(true, {.ForceHeaders = {.Data = true, .Index = true, .Blob = true}});
  target.CloseCursor(true);
  data.reset();
  SwapTableFiles({*work.Directory, work.Name}, {FDataDirectory, FTableName}, inMemory,
                 TSetAside::Upgrade);
  work.SwappedIn = true;

  const pLogCallback log = FLogCallback;
  void* const logData = FLogClientData;
  const pSteppedProgressCallback stepped = FSteppedProgressCallback;
  void* const steppedData = FSteppedProgressClientData;
  const pProgressCallback plain = FProgressCallback;
  void* const plainData = FProgressClientData;
  RepairTable({.VerifyOnly = false,
               .FixBlobSignatures = true,
               .SendProgress = SendProgress,
               .SendLog = SendLog,
               .ForceIndexRebuild = false,
               .RecoverDeletedRecords = false});
  SetLogCallback(logData, log);
  SetSteppedProgressCallback(steppedData, stepped);
  SetProgressCallback(plainData, plain);
  DoLog("Upgrade of table " + name + " to version " + kVersionText + " completed at " +
        DateTimeToStr(Now()));
  SetLogCallback(nullptr, nullptr);
  SetSteppedProgressCallback(nullptr, nullptr);
}

}  // namespace qdb
