// The shared tables of an open database: finding, opening, closing, creating, renaming and
// deleting them.
#include <algorithm>
#include <memory>

#include "engine/base/engine_error.h"
#include "engine/base/locale_compare.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_table.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// A client use is counted for a plain open and for a live result's source table opened by its
// result set, not for one of the two alone.
bool CountsClientUse(bool IsResultSet, bool IsSourceTable) {
  return IsResultSet == IsSourceTable;
}

[[noreturn]] void RaiseInUse(const std::string& TableName) {
  RaiseError(11013, {.TableName = TableName});
}

}  // namespace

bool TDataDirectory::FindDataTable(const std::string& TableName, size_t& Index) const {
  const std::string_view wanted = Trim(TableName);
  size_t low = 0;
  size_t high = FDataTableList.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int compared = CompareAnsiText(Trim(FDataTableList[middle]->TableName()), wanted);
    if (compared == 0) {
      Index = middle;
      return true;
    }
    if (compared < 0)
      low = middle + 1;
    else
      high = middle;
  }
  Index = low;
  return false;
}

void TDataDirectory::InsertDataTable(TDataTable* Table) {
  size_t index = 0;
  FindDataTable(Table->TableName(), index);
  FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(index), Table);
}

void TDataDirectory::RemoveDataTable(TDataTable* Table) {
  if (FFreeing) return;
  std::erase(FDataTableList, Table);
  std::erase(FTransactionDataTableList, Table);
}

void TDataDirectory::FreeDataTable(TDataTable* Table) {
  RemoveDataTable(Table);
  delete Table;
}

void TDataDirectory::JoinTransaction(TDataTable* Table, bool IsResultSet) {
  if (FInTransaction && !FRestrictedTransaction && !IsResultSet) Table->StartTransaction();
}

void TDataDirectory::CloseForRename(TDataTable* Table) {
  const bool keepTablesOpen = FKeepTablesOpen;
  FKeepTablesOpen = false;
  try {
    Table->CloseTable(true, false);
  } catch (...) {
    FKeepTablesOpen = keepTablesOpen;
    throw;
  }
  FKeepTablesOpen = keepTablesOpen;
}

TDataTable* TDataDirectory::OpenDataTable(const std::string& ExistingTableName,
                                          const std::string& ExistingErrorTableName,
                                          bool IsExclusive, bool IsTemporary, bool IsResultSet,
                                          bool IsSourceTable, bool IsSystemOpen,
                                          bool DoHeaderChecks) {
  size_t index = 0;
  if (FindDataTable(ExistingTableName, index)) {
    TDataTable* table = FDataTableList[index];
    // A listed table may be closed: a kept table that was renamed stays listed under its new
    // name with its files closed. It opens like a table that was not listed.
    if (IsSystemOpen) {
      if (!table->IsOpen()) table->OpenTable(true, DoHeaderChecks);
      return table;
    }
    if (table->IsOpen() && (table->UseCount() > 0 || table->InTransaction() || FKeepTablesOpen)) {
      if ((table->Exclusive() || IsExclusive) && (table->UseCount() > 0 || !table->InTransaction()))
        RaiseInUse(ExistingTableName);
      table->OpenTable(false, DoHeaderChecks);
      if (CountsClientUse(IsResultSet, IsSourceTable)) table->IncClientUseCount();
    } else {
      table->SetExclusive(IsExclusive);
      table->SetTemporary(IsTemporary);
      table->OpenTable(false, DoHeaderChecks);
      if (CountsClientUse(IsResultSet, IsSourceTable)) table->IncClientUseCount();
      JoinTransaction(table, IsResultSet);
    }
    return table;
  }

  auto table = std::make_unique<TDataTable>(this);
  table->SetTableName(ExistingTableName);
  table->SetErrorTableName(ExistingErrorTableName);
  table->SetExclusive(IsExclusive);
  table->SetTemporary(IsTemporary);
  table->SetReadOnly(FReadOnly);
  table->OpenTable(IsSystemOpen, DoHeaderChecks);
  if (!IsSystemOpen && CountsClientUse(IsResultSet, IsSourceTable)) table->IncClientUseCount();
  JoinTransaction(table.get(), IsResultSet);
  InsertDataTable(table.get());
  return table.release();
}

void TDataDirectory::CloseDataTable(TDataTable* ExistingDataTable, bool FreeIfTemporary,
                                    bool IsResultSet, bool IsSourceTable, bool IsSystemOpen) {
  if (std::find(FDataTableList.begin(), FDataTableList.end(), ExistingDataTable) ==
      FDataTableList.end())
    RaiseError(11010, {.TableName = ExistingDataTable->ErrorTableName()});
  TDataTable* table = ExistingDataTable;
  if (IsSystemOpen) {
    table->CloseTable(FreeIfTemporary, true);
    if (table->UseCount() == 0 && !table->InTransaction()) FreeDataTable(table);
    return;
  }
  if (table->UseCount() > 0) table->CloseTable(FreeIfTemporary, false);
  if (table->UseCount() == 0 && !table->InTransaction() && (!FKeepTablesOpen || table->Exclusive()))
    FreeDataTable(table);
  else if (CountsClientUse(IsResultSet, IsSourceTable))
    table->DecClientUseCount();
}

TDataTable* TDataDirectory::CreateDataTable(
    const std::string& NewTableName, int32_t NewLocaleID, uint16_t NewUserMajorVersion,
    uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
    const std::string& NewDescription, int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
    int32_t NewLastAutoIncID, std::span<const TFieldDefinition> FieldDefinitions,
    uint8_t NumberOfIndexes, const TIndexDefinitionSlots& IndexDefinitions, bool IsTemporary,
    bool UseTemporaryFlag, bool IsResultSet) {
  CheckNotReadOnly(NewTableName);
  size_t index = 0;
  TDataTable* table = nullptr;
  std::unique_ptr<TDataTable> created;
  if (FindDataTable(NewTableName, index)) {
    table = FDataTableList[index];
    if (table->UseCount() > 0 || table->InTransaction()) RaiseInUse(NewTableName);
  } else {
    created = std::make_unique<TDataTable>(this);
    created->SetTableName(NewTableName);
    table = created.get();
  }
  table->SetExclusive(true);
  table->SetTemporary(IsTemporary);
  table->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                     NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                     NewLastAutoIncID, FieldDefinitions, NumberOfIndexes, IndexDefinitions,
                     UseTemporaryFlag, IsResultSet);
  if (created) InsertDataTable(created.release());
  return table;
}

// A table held by a transaction counts as in use here: its files are open and its dirty blocks
// wait for the commit.
void TDataDirectory::RenameDataTable(const std::string& ExistingTableName,
                                     TDataDirectory* NewDataDirectory,
                                     const std::string& NewTableName, bool BackupExtensions) {
  CheckNotReadOnly(ExistingTableName);
  TDataDirectory* target = NewDataDirectory != nullptr ? NewDataDirectory : this;
  size_t index = 0;
  if (!FindDataTable(ExistingTableName, index)) {
    TDataTable table(this);
    table.SetTableName(ExistingTableName);
    table.RenameTable(target, NewTableName, BackupExtensions);
    return;
  }
  TDataTable* table = FDataTableList[index];
  if (table->UseCount() > 0 || table->InTransaction()) RaiseInUse(ExistingTableName);
  if (FKeepTablesOpen) CloseForRename(table);
  table->RenameTable(target, NewTableName, BackupExtensions);
  // The table now bears the new name: listed again in its sorted place when it stays a table of
  // this database, freed otherwise so that no entry keeps a name its files no longer have.
  RemoveDataTable(table);
  size_t newIndex = 0;
  if (target == this && !BackupExtensions && !FindDataTable(table->TableName(), newIndex)) {
    table->SetErrorTableName(std::string());
    InsertDataTable(table);
  } else {
    delete table;
  }
}

void TDataDirectory::DeleteDataTable(const std::string& ExistingTableName) {
  CheckNotReadOnly(ExistingTableName);
  size_t index = 0;
  if (!FindDataTable(ExistingTableName, index)) {
    TDataTable table(this);
    table.SetTableName(ExistingTableName);
    table.DeleteTable();
    return;
  }
  TDataTable* table = FDataTableList[index];
  if (table->UseCount() > 0 || table->InTransaction()) RaiseInUse(ExistingTableName);
  if (FKeepTablesOpen) CloseForRename(table);
  table->DeleteTable();
  FreeDataTable(table);
}

}  // namespace qdb
