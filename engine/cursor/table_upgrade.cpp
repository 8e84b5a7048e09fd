// The upgrade of a closed table of format versions 0 to 5 (layouts in older_data_header.h and
// older_table_files.h) to the current format.
//
// The new data, index and BLOB files are written as a work table in the temporary folder; only
// when all three are complete does the one table file swap set the old files aside under the
// upgrade extensions and move the new ones in, so a failure, a kill or a power cut at any point
// leaves the old table as it was or the upgraded one whole, and no work files behind. The work
// table is repaired before the swap (its indexes filled, its BLOB chains checked), the repair's
// lines following in the same log, so that what comes in is the finished table.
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
#include "engine/cursor/table_maintenance.h"
#include "engine/cursor/table_work.h"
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
#include "platform/rtl/exceptions.h"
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

// The items an older header's "next ending" number stands for: one fewer, none for a number
// below 1.
int32_t EndingCount(int32_t NextEnding) { return NextEnding > 1 ? NextEnding - 1 : 0; }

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

// One upgrade, step by step: the data file's header and field definitions, the index file's
// header and full-text parameter pages, the work table made from them, then the records, the
// parameter pages and the BLOB blocks copied into it file by file, and last the repair and the
// swap.
class TTableUpgrade {
 public:
  explicit TTableUpgrade(TDataCursor& Cursor)
      : FCursor(Cursor),
        FSession(Cursor.DataSession()),
        FEngine(*FSession.DataEngine()),
        FName(Cursor.ProperTableName()),
        FInMemory(Cursor.FDataDirectory.InMemory()),
        FBase(Cursor.FDataDirectory.Directory() + Cursor.FTableName) {}

  void Run(bool SendProgress, bool SendLog);

 private:
  // The data file's header, checked and decoded; false (logged) when the table needs no upgrade.
  bool ReadDataHeader();
  void CheckHeld(int64_t FileSize, int64_t First, int64_t Count, int32_t Size) const;
  void ReadFieldDefinitions();
  // The index file's header and its full-text parameter pages, when the table has an index file.
  void ReadIndexHeader();
  TIndexDefinitionSlots UpgradedIndexes() const;
  void CreateWorkTable(TWorkTable& Work);
  void CopyRecords(TDataCursor& Target);
  // One old record slot in the new layout.
  std::vector<uint8_t> ConvertRecord(int32_t Number, const std::vector<uint8_t>& Old,
                                     std::span<const TFieldDefinition> Stored,
                                     uint16_t RecordLength) const;
  // A value of record Number that cannot be converted ends the upgrade, the record and the
  // field named.
  [[noreturn]] void RefuseValue(int32_t Number, const TFieldDefinition& Field,
                                const std::string& Why) const;
  void CopyIndexDefinitions(TDataCursor& Target);
  void CopyBlobBlocks(TDataCursor& Target);
  // The repair that fills the work table's indexes, its lines in this upgrade's log, then the
  // work table in place of the old files: only a whole upgraded table ever comes in.
  void RepairAndSwap(TWorkTable& Work, bool SendProgress, bool SendLog);

  TDataCursor& FCursor;
  TDataSession& FSession;
  const TDataEngine& FEngine;
  const std::string FName;
  const bool FInMemory;
  const std::string FBase;

  uint8_t FVersion = 0xFF;
  TOlderDataHeader FOlder;
  bool FScrambled = false;
  std::string FPassword;
  std::unique_ptr<TOlderFile> FData;
  int32_t FDefinitionSize = 0;
  std::vector<TOlderField> FFields;
  std::vector<TFieldDefinition> FNewFields;
  TOlderIndexHeader FIndexHeader;
  std::vector<std::vector<uint8_t>> FParamPages;
};

// A count from an older header is held to what its file holds before anything is read or made
// for it: Count items of Size bytes from First on lie inside the file. A damaged header gives
// the read error of a file cut short.
void TTableUpgrade::CheckHeld(int64_t FileSize, int64_t First, int64_t Count, int32_t Size) const {
  if (Count <= 0) return;
  if (Size <= 0 || Count > (FileSize - First) / Size) FCursor.RaiseCursorError(QDB_READERR);
}

bool TTableUpgrade::ReadDataHeader() {
  std::vector<uint8_t> headerImage;
  {
    TOlderFile data(FInMemory, FBase + FEngine.DataExtension);
    const int64_t size = data.Size();
    headerImage = data.Read(0, static_cast<int32_t>(std::min<int64_t>(size, kOlderDataHeaderSize)));
  }
  FVersion = headerImage.size() > 8 ? headerImage[8] : 0xFF;
  if (FVersion == kTableFileVersion) {
    FCursor.DoLog(FName + " is already at the highest table version of " + kVersionText +
                  ", upgrade aborted");
    return false;
  }
  if (FVersion > kTableFileVersion) {
    FCursor.DoLog(FName + " is already at a higher table version then the current engine version" +
                  ", upgrade aborted");
    return false;
  }
  if (headerImage.size() < static_cast<size_t>(kOlderDataHeaderSize))
    FCursor.RaiseCursorError(QDB_READERR);
  FCursor.DoLog("Upgrade of table " + FName + " to version " + kVersionText + " started at " +
                DateTimeToStr(Now()));

  FOlder = ConvertOlderDataHeader(headerImage.data(), FEngine.SignatureDigest());
  FScrambled = FOlder.Header.Encrypted;
  if (FScrambled) FCursor.RequirePassword(FOlder.Header, FOlder.Password, true, FPassword);
  return true;
}

void TTableUpgrade::ReadFieldDefinitions() {
  const TDataHeader& oldHeader = FOlder.Header;
  FData = std::make_unique<TOlderFile>(FInMemory, FBase + FEngine.DataExtension);
  FDefinitionSize = OlderFieldDefinitionSize(FVersion);
  const int32_t definitionsSize = oldHeader.FieldCount * FDefinitionSize;
  CheckHeld(FData->Size(), kOlderDataHeaderSize, oldHeader.FieldCount, FDefinitionSize);
  std::vector<uint8_t> definitions = FData->Read(kOlderDataHeaderSize, definitionsSize);
  if (FScrambled)
    UnscrambleOlder(definitions.data(), OlderScrambledDefinitionsLength(
                                            FVersion, static_cast<int32_t>(definitions.size())));
  TLocaleFormatsSwitch formats(oldHeader.LocaleID);
  TSteppedProgress progress(FCursor, "Upgrading field definitions for " + FName);
  for (uint16_t i = 0; i < oldHeader.FieldCount; ++i) {
    TOlderField field = DecodeOlderField(definitions.data() + i * FDefinitionSize, FVersion);
    TFieldDefinition& definition = field.Definition;
    if (FVersion < 4) definition.CharCase = 0;
    definition.Compression = 0;
    if (definition.DataType == kTypeBlob && definition.SubType != 0 &&
        definition.SubType != kSubTypeMemo && definition.SubType != kSubTypeGraphic)
      definition.SubType = 0;
    if (FVersion <= 4) {
      try {
        definition.Minimum =
            TDataCursor::ConvertOldValueText(definition.Minimum, definition.DataType);
        definition.Maximum =
            TDataCursor::ConvertOldValueText(definition.Maximum, definition.DataType);
        definition.Default =
            TDataCursor::ConvertOldValueText(definition.Default, definition.DataType);
      } catch (const EConvertError&) {
        // A number that is none in the table's locale: the engine's error, the field named.
        FCursor.RaiseCursorError(QDB_INVALIDVCHKSTRUCT, {.FieldName = definition.FieldName});
      }
    }
    if (SameText(definition.FieldName, "RecordID") ||
        SameText(definition.FieldName, "RecordHash")) {
      const std::string renamed = ("_" + definition.FieldName).substr(0, kMaxNameLength);
      FCursor.DoLog("Field name '" + definition.FieldName + "'" +
                    " is a reserved field name and has been changed to " + "'" + renamed + "'");
      definition.FieldName = renamed;
    }
    SetFieldDataSize(definition);
    SetFieldDataDecimals(definition);
    // Every record is read through the slots: one that does not fit in the record is damage.
    if (field.OldOffset + int64_t{OlderSlotWidth(definition, FVersion)} > oldHeader.RecordLength)
      FCursor.RaiseCursorError(QDB_READERR);
    FFields.push_back(field);
    FNewFields.push_back(definition);
    progress.Report(i + 1, oldHeader.FieldCount);
  }
  // The header's count of BLOB fields decides whether the BLOB file is read, and numbers their
  // values: one that disagrees with the definitions is damage.
  const auto blobFields = std::count_if(FNewFields.begin(), FNewFields.end(), [](const auto& f) {
    return f.DataType == kTypeBlob;
  });
  if (blobFields != oldHeader.BlobFieldCount) FCursor.RaiseCursorError(QDB_READERR);
  progress.Finish();
}

void TTableUpgrade::ReadIndexHeader() {
  const std::string oldIndexName = FBase + FEngine.IndexExtension;
  if (!FileExists(FInMemory, oldIndexName)) return;
  TOlderFile index(FInMemory, oldIndexName);
  std::vector<uint8_t> area = index.Read(0, OlderIndexHeaderSize(FVersion));
  if (FScrambled) UnscrambleOlder(area.data(), static_cast<int32_t>(area.size()));
  FIndexHeader = DecodeOlderIndexHeader(area.data(), FVersion);
  // The parameter pages in chain order; a chain that comes back on itself ends there.
  const int64_t pages = index.Size() / kOlderIndexPageSize;
  std::set<int32_t> met;
  for (int32_t page = FIndexHeader.FirstParamsPage;
       page > 0 && page < pages && met.insert(page).second;) {
    std::vector<uint8_t> image =
        index.Read(static_cast<int64_t>(page) * kOlderIndexPageSize, kOlderIndexPageSize);
    if (FScrambled) UnscrambleOlder(image.data(), kOlderIndexPageSize);
    page = GetInt32LE(image.data() + 7);
    FParamPages.push_back(std::move(image));
  }
}

TIndexDefinitionSlots TTableUpgrade::UpgradedIndexes() const {
  TIndexDefinitionSlots indexes = FIndexHeader.Slots;
  for (int slot = 0; slot <= FIndexHeader.IndexCount && slot < kTextIndexSlot; ++slot) {
    TIndexDefinition& index = indexes[static_cast<size_t>(slot)];
    index.NoKeyStatistics = false;
    index.IndexChanged = false;
    index.RemoveIndex = false;
  }
  if (FIndexHeader.RecordIDPrimary) indexes[0] = MakeAutoPrimaryIndexDefinition();
  return indexes;
}

void TTableUpgrade::CreateWorkTable(TWorkTable& Work) {
  const TDataHeader& oldHeader = FOlder.Header;
  Work.Session = &FSession;
  if (FInMemory || FEngine.TempTablesInDataDirectory || FSession.PrivateDirectory().empty()) {
    Work.Directory = &FCursor.FDataDirectory;
  } else {
    Work.Directory = FSession.OpenDataDirectory(FSession.PrivateDirectory(),
                                                FSession.PrivateDirectory(), false, false);
    Work.OwnDirectory = true;
  }
  Work.Name = RemoveFileExt(Work.Directory->GetTempDataTableName(), FEngine.DataTempExtension);
  Work.Cursor = TDataCursor::Create(*Work.Directory);
  TDataCursor& target = *Work.Cursor;
  target.SetTableName(Work.Name);
  target.SetErrorTableName(FName);
  target.SetExclusive(true);
  int32_t blockSize = RoundUpTo8(oldHeader.BlobBlockSize);
  // A table without BLOB fields has no use for its block size, whatever it says.
  if (oldHeader.BlobFieldCount == 0 &&
      (blockSize < kMinBlobBlockSize || blockSize > kMaxBlobBlockSize))
    blockSize = 512;
  target.CreateTable({.LocaleID = oldHeader.LocaleID,
                      .UserMajorVersion = oldHeader.UserMajorVersion,
                      .UserMinorVersion = oldHeader.UserMinorVersion,
                      .Encrypted = oldHeader.Encrypted,
                      .Password = FPassword,
                      .Description = oldHeader.Description,
                      .IndexPageSize = kOlderIndexPageSize,
                      .BlobBlockSize = blockSize,
                      .LastAutoIncID = oldHeader.LastRecordID,
                      .OverwriteExisting = true,
                      .LeaveOpen = true},
                     FNewFields, FIndexHeader.IndexCount, UpgradedIndexes());
  FCursor.DoLog("Field definitions of " + FName + kUpgradedTo);
}

std::vector<uint8_t> TTableUpgrade::ConvertRecord(int32_t Number, const std::vector<uint8_t>& Old,
                                                  std::span<const TFieldDefinition> Stored,
                                                  uint16_t RecordLength) const {
  const TDataHeader& oldHeader = FOlder.Header;
  std::vector<uint8_t> record(RecordLength, 0);
  std::memcpy(record.data(), Old.data(), std::min<size_t>(9, Old.size()));
  int32_t blobPosition = 0;
  for (size_t f = 0; f < FFields.size(); ++f) {
    const TFieldDefinition& field = Stored[f];
    uint8_t* to = record.data() + field.Offset;
    // Length bytes from At bytes into the old slot. The field definitions' check keeps each slot
    // inside the record; a copy is held to the record's end all the same, counted from where it
    // starts.
    auto copy = [&](uint8_t* To, size_t At, size_t Length) {
      const size_t start = std::min(Old.size(), size_t{FFields[f].OldOffset} + At);
      std::memcpy(To, Old.data() + start, std::min(Length, Old.size() - start));
    };
    if (IsAutoInc(field)) {
      to[0] = 1;
      copy(to + 1, 0, 4);
    } else if (field.DataType == kTypeBlob) {
      ++blobPosition;
      if (FVersion <= 4) {
        copy(to, 0, 5);
        PutInt32LE(to + 1, OlderBlockNumber(GetInt32LE(to + 1), FVersion, oldHeader.BlobBlockSize));
        if (FVersion <= 3)
          PutInt32LE(to + 5, static_cast<int32_t>(int64_t{Number - 1} * oldHeader.BlobFieldCount +
                                                  blobPosition));
        else
          copy(to + 5, 5, 4);
      } else {
        copy(to, 0, 9);
      }
    } else if (field.DataType == kTypeBcd && FVersion <= 4) {
      copy(to, 0, 1);
      uint8_t value[8] = {};
      copy(value, 1, 8);
      TBcd bcd{};
      try {
        CurrencyToBCD(FFields[f].BcdDecimals, bcd, OldBCDToCurrency(GetInt64LE(value)));
      } catch (const EConvertError& error) {
        RefuseValue(Number, field, error.what());
      }
      std::memcpy(to + 1, &bcd, std::min<size_t>(sizeof(bcd), field.DataSize));
    } else {
      copy(to, 0, field.DataSize + 1u);
    }
  }
  PutRecordHash(TDataCursor::CalcUpgradeRecordHash(record.data(), Stored, RecordLength),
                record.data());
  return record;
}

void TTableUpgrade::RefuseValue(int32_t Number, const TFieldDefinition& Field,
                                const std::string& Why) const {
  FCursor.DoLog("Record " + std::to_string(Number) + " of " + FName +
                " holds a value of the field " + Field.FieldName +
                " that cannot be converted, upgrade aborted");
  FCursor.RaiseCursorError(QDB_FILECORRUPT,
                           {.FieldName = Field.FieldName,
                            .Message = "record " + std::to_string(Number) + ", field " +
                                       Field.FieldName + ": " + Why});
}

void TTableUpgrade::CopyRecords(TDataCursor& Target) {
  const TDataHeader& oldHeader = FOlder.Header;
  TDataFile& newData = *Target.FDataTable->DataFile();
  const std::span<const TFieldDefinition> stored = newData.FieldDefinitions();
  const uint16_t recordLength = newData.Header().RecordLength;
  const int32_t slots = EndingCount(oldHeader.NextEndingRecord);
  const int64_t firstRecord =
      kOlderDataHeaderSize + static_cast<int64_t>(oldHeader.FieldCount) * FDefinitionSize;
  CheckHeld(FData->Size(), firstRecord, slots, oldHeader.RecordLength);
  {
    TSteppedProgress progress(FCursor, "Upgrading records for " + FName);
    for (int32_t i = 1; i <= slots; ++i) {
      std::vector<uint8_t> old =
          FData->Read(firstRecord + static_cast<int64_t>(i - 1) * oldHeader.RecordLength,
                      oldHeader.RecordLength);
      if (FScrambled) UnscrambleOlder(old.data(), oldHeader.RecordLength);
      const std::vector<uint8_t> record = ConvertRecord(i, old, stored, recordLength);
      TRecordPin pin = Target.AllocateRecord();
      if (!pin || pin->Number() != i) FCursor.RaiseCursorError(QDB_WRITEERR);
      std::memcpy(pin->Buffer(), record.data(), recordLength);
      pin->SetIsDirty(true);
      progress.Report(i, slots);
    }
    progress.Finish();
  }
  newData.SetNextFreeRecordNumber(oldHeader.NextFreeRecord);
  newData.SetLastRecordID(oldHeader.LastRecordID);
  newData.SetLastAutoIncID(oldHeader.LastRecordID);
  newData.SetLastBlobSignature(
      FVersion <= 3 ? static_cast<int32_t>(int64_t{oldHeader.BlobFieldCount} * slots)
                    : oldHeader.LastBlobSignature);
  newData.SetRecordCount(0);
  FCursor.DoLog(std::to_string(slots) + " records of " + FName + kUpgradedTo);
}

// The index definitions came with the table; the full-text parameter pages are copied here.
void TTableUpgrade::CopyIndexDefinitions(TDataCursor& Target) {
  {
    TSteppedProgress progress(FCursor, "Upgrading index definitions for " + FName);
    for (int k = 1; k <= FIndexHeader.IndexCount; ++k) progress.Report(k, FIndexHeader.IndexCount);
    progress.Finish();
  }
  if (!FParamPages.empty()) {
    const int32_t area = Target.IndexPageBufferSize();
    TPagePin previous;
    for (const std::vector<uint8_t>& image : FParamPages) {
      TPagePin page = Target.AllocateTextParamsPage();
      if (!page) FCursor.RaiseCursorError(QDB_WRITEERR);
      page->SetPageType(kPageRawData);
      page->AllocateBuffer();
      std::memcpy(page->Buffer(), image.data() + kPageHeaderSize,
                  static_cast<size_t>(std::min(area, kOlderIndexPageSize - kPageHeaderSize)));
      page->SetRightNumber(0);
      page->SetIsDirty(true);
      if (previous)
        previous->SetRightNumber(page->Number());
      else
        Target.SetTextParamsPageNumber(page->Number());
      previous = std::move(page);
    }
    // The copied chain is the table's; the defaults the new table was made with are not written.
    Target.FTextParamsDirty = false;
    Target.FTextParamsRead = false;
  }
  FCursor.DoLog("Index definitions of " + FName + kUpgradedTo);
}

void TTableUpgrade::CopyBlobBlocks(TDataCursor& Target) {
  const TDataHeader& oldHeader = FOlder.Header;
  if (oldHeader.BlobFieldCount == 0) return;
  TOlderFile blobs(FInMemory, FBase + FEngine.BlobExtension);
  std::vector<uint8_t> image = blobs.Read(0, kOlderBlobHeaderSize);
  if (FScrambled) UnscrambleOlder(image.data(), kOlderBlobHeaderSize);
  const TOlderBlobHeader blobHeader =
      DecodeOlderBlobHeader(image.data(), FVersion, oldHeader.BlobBlockSize);
  FCursor.DoLog("BLOB header of " + FName + kUpgradedTo);
  const int32_t oldSize = oldHeader.BlobBlockSize;
  const int32_t count = EndingCount(blobHeader.NextEndingBlock);
  // Each block holds at least its header.
  if (count > 0 && oldSize < kBlockHeaderSize) FCursor.RaiseCursorError(QDB_READERR);
  CheckHeld(blobs.Size(), kOlderBlobHeaderSize, count, oldSize);
  TSteppedProgress progress(FCursor, "Upgrading BLOB blocks for " + FName);
  for (int32_t j = 1; j <= count; ++j) {
    std::vector<uint8_t> old =
        blobs.Read(kOlderBlobHeaderSize + static_cast<int64_t>(j - 1) * oldSize, oldSize);
    if (FScrambled) {
      UnscrambleOlder(old.data(), kBlockHeaderSize);
      UnscrambleOlder(old.data() + kBlockHeaderSize, oldSize - kBlockHeaderSize);
    }
    const TBlockHeader header = DecodeBlockHeader(old.data());
    TBlockPin block = Target.AllocateBlock();
    if (!block || block->Number() != j) FCursor.RaiseCursorError(QDB_WRITEERR);
    block->SetPrevNumber(OlderBlockNumber(header.PrevNumber, FVersion, oldSize));
    block->SetNextNumber(OlderBlockNumber(header.NextNumber, FVersion, oldSize));
    block->SetSignature(header.Signature);
    block->SetTotalLength(header.TotalLength);
    const auto length =
        static_cast<uint16_t>(std::min<int32_t>(header.Length, oldSize - kBlockHeaderSize));
    block->PutBlockData(0, length, old.data() + kBlockHeaderSize);
    block->SetLength(header.Length);
    block->SetIsDirty(true);
    progress.Report(j, count);
  }
  progress.Finish();
  Target.FDataTable->BlobFile()->SetNextFreeBlockNumber(blobHeader.NextFreeBlock);
  FCursor.DoLog(std::to_string(count) + " BLOB blocks of " + FName + kUpgradedTo);
}

void TTableUpgrade::RepairAndSwap(TWorkTable& Work, bool SendProgress, bool SendLog) {
  TDataCursor& target = *Work.Cursor;
  target.FlushBuffers(true, {.ForceHeaders = {.Data = true, .Index = true, .Blob = true}});
  target.CloseCursor(true);
  FData.reset();
  // The repair's lines and steps go where the upgrade's go; it names the table being upgraded.
  target.SetLogCallback(FCursor.FLogClientData, FCursor.FLogCallback);
  target.SetSteppedProgressCallback(FCursor.FSteppedProgressClientData,
                                    FCursor.FSteppedProgressCallback);
  target.SetProgressCallback(FCursor.FProgressClientData, FCursor.FProgressCallback);
  target.RepairTable({.VerifyOnly = false,
                      .FixBlobSignatures = true,
                      .SendProgress = SendProgress,
                      .SendLog = SendLog,
                      .ForceIndexRebuild = false,
                      .RecoverDeletedRecords = false});
  SwapTableFiles({*Work.Directory, Work.Name}, {FCursor.FDataDirectory, FCursor.FTableName},
                 FInMemory, TSetAside::Upgrade);
  Work.SwappedIn = true;
}

void TTableUpgrade::Run(bool SendProgress, bool SendLog) {
  if (!ReadDataHeader()) return;
  // The data file.
  ReadFieldDefinitions();
  // The index file, read before the work table is made, which takes its definitions.
  ReadIndexHeader();
  TWorkTable work;
  CreateWorkTable(work);
  TDataCursor& target = *work.Cursor;
  CopyRecords(target);
  CopyIndexDefinitions(target);
  // The BLOB file.
  CopyBlobBlocks(target);
  RepairAndSwap(work, SendProgress, SendLog);
  FCursor.DoLog("Upgrade of table " + FName + " to version " + kVersionText + " completed at " +
                DateTimeToStr(Now()));
  FCursor.SetLogCallback(nullptr, nullptr);
  FCursor.SetSteppedProgressCallback(nullptr, nullptr);
}

void TDataCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  TableWork().UpgradeTable(SendProgress, SendLog);
}

void TTableMaintenance::Upgrade(bool SendProgress, bool SendLog) {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  TTableUpgrade(FCursor).Run(SendProgress, SendLog);
}

}  // namespace qdb
