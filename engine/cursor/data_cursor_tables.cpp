// The whole-table operations of a cursor: create, delete, rename and empty a table, read its
// headers with or without opening it, and save and restore its index file.
#include <array>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_work.h"
#include "engine/cursor/older_data_header.h"
#include "engine/cursor/table_file_swap.h"
#include "engine/cursor/table_definitions.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_file.h"
#include "engine/base/locale_string_list.h"

namespace qdb {

namespace {

// The signature text of the files the engine wrote before its signature could be chosen.
constexpr const char* kDefaultSignature = "NASIRY_QHH";
// Compared with the byte at offset 8 of a stored data header: a higher value is refused, an equal
// one is decoded as it stands, a lower one goes through the older-header conversion.
constexpr uint8_t kCurrentVersion = 6;

// An empty set stands for "not given", so the engine's default set stays in force; a caller cannot
// ask for a set with no characters this way.
bool IsEmptySet(const TCharSet& set) { return set == TCharSet{}; }

}  // namespace

void TDataCursor::CreateTable(const TNewTableSettings& Settings,
                              std::span<const TFieldDefinition> Fields, uint8_t NumberOfIndexes,
                              const TIndexDefinitionSlots& Indexes) {
  TableWork().CreateTable(Settings, Fields, NumberOfIndexes, Indexes);
}

// The checks and the validation come before anything is made, so a refused definition leaves no
// new table behind. Once the table exists, every failure in the block below closes the cursor and
// passes the error on.
void TDataCursor::LocalCreateTable(const TNewTableSettings& Settings,
                                   std::span<const TFieldDefinition> Fields,
                                   uint8_t NumberOfIndexes, const TIndexDefinitionSlots& Indexes) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  // Working copies: the caller's definitions stay untouched by the validation, and the table is
  // made from the same copies that were validated.
  std::vector<TFieldDefinition> fields(Fields.begin(), Fields.end());
  TIndexDefinitionSlots indexes = Indexes;
  // The rounded sizes are both validated here and handed to CreateDataTable, so the table never
  // gets a size that was not checked.
  const TTableSettings settings{.LocaleID = Settings.LocaleID,
                                .Encrypted = Settings.Encrypted,
                                .Password = Settings.Password,
                                .IndexPageSize = RoundUpTo8(Settings.IndexPageSize),
                                .BlobBlockSize = RoundUpTo8(Settings.BlobBlockSize)};
  ValidateTableDefinitions(settings, fields, NumberOfIndexes, indexes);
  if (!Settings.OverwriteExisting && FDataDirectory.DataTableExists(FTableName, false, FTemporary))
    RaiseCursorError(QDB_TABLEEXISTS);
  FDataTable = FDataDirectory.CreateDataTable(
      FTableName, {.LocaleID = Settings.LocaleID,
                   .UserMajorVersion = Settings.UserMajorVersion,
                   .UserMinorVersion = Settings.UserMinorVersion,
                   .Encrypted = Settings.Encrypted,
                   .Password = Settings.Password,
                   .Description = Settings.Description,
                   .IndexPageSize = settings.IndexPageSize,
                   .BlobBlockSize = settings.BlobBlockSize,
                   .LastAutoIncID = Settings.LastAutoIncID,
                   .Fields = fields,
                   .NumberOfIndexes = NumberOfIndexes,
                   .Indexes = indexes,
                   .Temporary = FTemporary,
                   .UseTemporaryFlag = FTemporary,
                   .IsResultSet = FResultSet});
  // A work table's errors name the table it is made for.
  if (!FErrorTableName.empty()) FDataTable->SetErrorTableName(FErrorTableName);
  FIsOpen = true;
  try {
    TLocaleStringList defaultWords;
    TCharSet spaceChars;
    TCharSet includeChars;
    TDataEngine::GetDefaultTextIndexParams(defaultWords, spaceChars, includeChars);
    std::vector<std::string> stopWords;
    // A list that is present but empty means no stop words at all; only an absent one takes the
    // defaults. The character sets below differ: there, empty means default.
    if (Settings.TextIndexStopWords) {
      stopWords = *Settings.TextIndexStopWords;
    } else {
      for (int i = 0; i < defaultWords.Count(); ++i) stopWords.push_back(defaultWords.Strings(i));
    }
    if (!IsEmptySet(Settings.TextIndexSpaceChars)) spaceChars = Settings.TextIndexSpaceChars;
    if (!IsEmptySet(Settings.TextIndexIncludeChars)) includeChars = Settings.TextIndexIncludeChars;
    // This marks the parameters as read and dirty: the getters answer from memory instead of
    // looking in the new index file, and WriteTextIndexParams has something to write.
    SetTextIndexParams(&stopWords, spaceChars, includeChars);
    // Made over another table's files: the whole new table, its full-text parameters with it, is
    // on the disk before the old files go.
    if (FDataTable->MadeOverOldFiles()) {
      // Must follow SetTextIndexParams, since without the dirty flag it returns at once. It
      // flushes the pages and clears the flag, so the parameters are not written a second time
      // later.
      WriteTextIndexParams();
      FDataTable->KeepMadeTable();
    }
    if (Settings.LeaveOpen) {
      // The cursor was marked open only for the steps above; the mark is taken back so that
      // OpenCursor starts from a closed cursor, with FDataTable already in place.
      FIsOpen = false;
      OpenCursor({.InitializeOnly = true});
    } else {
      CloseCursor(false);
    }
  } catch (...) {
    CloseCursor(false);
    throw;
  }
}

void TDataCursor::DeleteTable() { TableWork().DeleteTable(); }

void TDataCursor::RenameTable(const std::string& NewTableName) {
  TableWork().RenameTable(NewTableName);
}

void TDataCursor::EmptyTable() { TableWork().EmptyTable(); }

void TDataCursor::EmptyIndex() {
  if (FDataTable) FDataTable->EmptyIndex();
}

// Without a table the caller's header is left as it was and no error is raised; GetBlobHeader does
// the same.
void TDataCursor::GetIndexHeader(TIndexHeader& Header) const {
  if (FDataTable) FDataTable->GetIndexHeader(Header);
}

void TDataCursor::GetBlobHeader(TBlobHeader& Header) const {
  if (FDataTable) FDataTable->GetBlobHeader(Header);
}

void TDataCursor::InternalBackupIndex(TDataDirectory& TempDataDirectory) {
  if (FDataTable) FDataTable->InternalBackupIndex(&TempDataDirectory);
}

void TDataCursor::InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly,
                                       bool RemoveBackup) {
  if (FDataTable) FDataTable->InternalRestoreIndex(&TempDataDirectory, RemoveOnly, RemoveBackup);
}

void TDataCursor::InternalBackupTable() {
  BackupTableFiles({FDataDirectory, FTableName});
}

void TDataCursor::InternalRestoreTable(TDataDirectory& ActualDataDirectory,
                                       const std::string& ActualTableName) {
  MoveTableFilesIn({FDataDirectory, FTableName}, {ActualDataDirectory, ActualTableName});
}

// With a table at hand, the password is looked up among those the session holds, by the header's
// digest. An empty Password therefore means either an unencrypted table or one whose password the
// session does not know; Header.Encrypted tells them apart.
void TDataCursor::GetDataHeader(TDataHeader& Header, std::string& Password) {
  if (!FDataTable) return TableWork().GetClosedDataHeader(Header, Password);
  FDataTable->GetDataHeader(Header);
  const TDataPassword* found = Header.Encrypted ? DataSession().CheckForDigest(Header.Digest)
                                                : nullptr;
  Password = found ? found->Password() : std::string();
}

// Reads the header straight from the file, without FDataTable. OlderPassword is set only for a
// header below the current version; otherwise it keeps the caller's value.
TDataHeader TDataCursor::ReadClosedDataHeader(std::string& OlderPassword) {
  const TDataEngine& engine = *DataSession().DataEngine();
  TEngineFile file;
  file.SetInMemory(FDataDirectory.InMemory());
  file.SetFileName(FDataDirectory.Directory() + FTableName + engine.DataExtension);
  file.SetReadOnly(true);
  file.OpenFile();
  std::array<uint8_t, kDataHeaderSize> image{};
  int32_t read = 0;
  {
    // The inner block ends the lock before the file is closed.
    TEngineFileLock lock(file);
    file.Seek(0, 0);
    read = file.Read(image.data(), kDataHeaderSize, true);
  }
  file.CloseFile();
  // Byte 8 exists only when at least 9 bytes were read. A file of 8 bytes gives 0xFF, which is
  // above 6 and is refused just below.
  const uint8_t version = read > 8 ? image[8] : 0xFF;
  auto badSignature = [&]() { RaiseCursorError(QDB_BADSIGNATURE); };
  if (version > kCurrentVersion) badSignature();
  if (version == kCurrentVersion) {
    if (read < kDataHeaderSize) badSignature();
    TDataHeader header = DecodeDataHeader(image.data());
    // Two signatures are accepted: the engine's present one and the default text's, so tables made
    // under the default still open after another signature is chosen.
    if (!MD5DigestsEqual(header.FileSignature, engine.SignatureDigest()) &&
        !MD5DigestsEqual(header.FileSignature, MD5String(kDefaultSignature)))
      badSignature();
    return header;
  }
  // An older file is measured against its own header size, not against kDataHeaderSize.
  if (read < kOlderDataHeaderSize) badSignature();
  TOlderDataHeader older = ConvertOlderDataHeader(image.data(), engine.SignatureDigest());
  OlderPassword = older.Password;
  return older.Header;
}

// Password is written only on success. Whether the table is encrypted is not looked at here, so
// the caller decides that before calling. An older header is matched by the password itself, a
// current one by its digest, and then the password comes from the session.
void TDataCursor::RequirePassword(const TDataHeader& Header, const std::string& OlderPassword,
                                  bool OlderHeader, std::string& Password) {
  TDataSession& session = DataSession();
  for (;;) {
    if (OlderHeader) {
      if (session.CheckForPassword(OlderPassword)) {
        Password = OlderPassword;
        return;
      }
    } else if (const TDataPassword* found = session.CheckForDigest(Header.Digest)) {
      Password = found->Password();
      return;
    }
    // After a positive answer the loop checks again, so a wrong password leads to another
    // question; only a refusal ends it with an error.
    if (!session.AskForPassword()) RaiseCursorError(QDB_NOTSUFFTABLERIGHTS);
  }
}

}  // namespace qdb
