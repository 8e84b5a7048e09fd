// The shared tables of an open database: finding, opening, closing, creating, renaming and
// deleting them.
#include <algorithm>
#include <memory>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/file_swap.h"
#include "engine/storage/plain_names.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// A client use is counted for a plain open and for a live result's source table opened by its
// result set, not for one of the two alone.
bool CountsClientUse(bool IsResultSet, bool IsSourceTable) {
  return IsResultSet == IsSourceTable;
}

[[noreturn]] void RaiseInUse(const std::string& TableName) {
  RaiseError(QDB_OSEACCES, {.TableName = TableName});
}

// A replacement of the table's files left half-way by a dead process is completed before its
// files are opened or made.
void FinishSwapsOfTable(const TDataDirectory& Directory, const std::string& TableName,
                        bool Temporary) {
  if (Directory.IsRemote() || Directory.InMemory() || Directory.ReadOnly() || Temporary) return;
  FinishTableFileSwaps(
      Directory.Directory(),
      ExtractBaseName(TableName, Directory.DataSession()->DataEngine()->DataExtension));
}

}  // namespace

// The names compare trimmed and letter case aside, as the collation orders them
// (CompareFileEntryName); plain names without the collation (plain_names.h), in the same order.
bool TDataDirectory::FindDataTable(const std::string& TableName, size_t& Index) const {
  const std::string_view wanted = Trim(TableName);
  size_t low = 0;
  size_t high = FDataTableList.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int compared = ComparePathNames(FDataTableList[middle]->TableName(), wanted);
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

void TDataDirectory::InsertDataTable(std::unique_ptr<TDataTable> Table) {
  size_t index = 0;
  FindDataTable(Table->TableName(), index);
  FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(index), std::move(Table));
}

std::unique_ptr<TDataTable> TDataDirectory::RemoveDataTable(TDataTable* Table) {
  std::erase(FTransactionDataTableList, Table);
  auto it =
      std::find_if(FDataTableList.begin(), FDataTableList.end(),
                   [&](const std::unique_ptr<TDataTable>& held) { return held.get() == Table; });
  if (it == FDataTableList.end()) return nullptr;
  std::unique_ptr<TDataTable> taken = std::move(*it);
  FDataTableList.erase(it);
  return taken;
}

void TDataDirectory::FreeDataTable(TDataTable* Table) {
  RemoveDataTable(Table).reset();
}

void TDataDirectory::JoinTransaction(TDataTable* Table, bool IsResultSet) {
  if (FInTransaction && !FRestrictedTransaction && !IsResultSet) Table->StartTransaction();
}

void TDataDirectory::CloseForRename(TDataTable* Table) {
  const bool keepTablesOpen = FKeepTablesOpen;
  FKeepTablesOpen = false;
  try {
    Table->CloseTable({.FreeIfTemporary = true});
  } catch (...) {
    FKeepTablesOpen = keepTablesOpen;
    throw;
  }
  FKeepTablesOpen = keepTablesOpen;
}

TDataTable* TDataDirectory::OpenDataTable(const std::string& ExistingTableName,
                                          const std::string& ExistingErrorTableName,
                                          const TOpenTable& Options) {
  size_t index = 0;
  if (FindDataTable(ExistingTableName, index)) {
    TDataTable* table = FDataTableList[index].get();
    // A listed table may be closed: a kept table that was renamed stays listed under its new
    // name with its files closed. It opens like a table that was not listed, a swap of its
    // files left half-way by a dead process finished first.
    if (!table->IsOpen()) FinishSwapsOfTable(*this, ExistingTableName, Options.Temporary);
    if (Options.SystemOpen) {
      if (!table->IsOpen())
        table->OpenTable({.SystemOpen = true, .HeaderChecks = Options.HeaderChecks});
      return table;
    }
    if (table->IsOpen() && (table->UseCount() > 0 || table->InTransaction() || FKeepTablesOpen)) {
      if ((table->Exclusive() || Options.Exclusive) &&
          (table->UseCount() > 0 || !table->InTransaction()))
        RaiseInUse(ExistingTableName);
      const bool kept = table->UseCount() == 0 && !table->InTransaction();
      table->OpenTable({.HeaderChecks = Options.HeaderChecks});
      if (kept) {
        try {
          table->TakeInChangesOfKeptTable(Options.KeepReadLock);
        } catch (...) {
          table->CloseTable({});
          throw;
        }
      }
      if (CountsClientUse(Options.IsResultSet, Options.IsSourceTable)) table->IncClientUseCount();
    } else {
      table->SetExclusive(Options.Exclusive);
      table->SetTemporary(Options.Temporary);
      table->OpenTable({.HeaderChecks = Options.HeaderChecks, .KeepReadLock = Options.KeepReadLock && !FInTransaction});
      if (CountsClientUse(Options.IsResultSet, Options.IsSourceTable)) table->IncClientUseCount();
      JoinTransaction(table, Options.IsResultSet);
    }
    return table;
  }

  FinishSwapsOfTable(*this, ExistingTableName, Options.Temporary);
  auto table = std::make_unique<TDataTable>(this);
  table->SetTableName(ExistingTableName);
  table->SetErrorTableName(ExistingErrorTableName);
  table->SetExclusive(Options.Exclusive);
  table->SetTemporary(Options.Temporary);
  table->SetReadOnly(FReadOnly);
  table->OpenTable({.SystemOpen = Options.SystemOpen,
                    .HeaderChecks = Options.HeaderChecks,
                    .KeepReadLock = Options.KeepReadLock && !FInTransaction});
  if (!Options.SystemOpen && CountsClientUse(Options.IsResultSet, Options.IsSourceTable))
    table->IncClientUseCount();
  JoinTransaction(table.get(), Options.IsResultSet);
  TDataTable* opened = table.get();
  InsertDataTable(std::move(table));
  return opened;
}

void TDataDirectory::CloseDataTable(TDataTable* ExistingDataTable, const TCloseTable& Options) {
  if (std::none_of(
          FDataTableList.begin(), FDataTableList.end(),
          [&](const std::unique_ptr<TDataTable>& held) { return held.get() == ExistingDataTable; }))
    RaiseError(QDB_OSENOENT, {.TableName = ExistingDataTable->ErrorTableName()});
  TDataTable* table = ExistingDataTable;
  if (Options.SystemOpen) {
    table->CloseTable({.FreeIfTemporary = Options.FreeIfTemporary, .SystemOpen = true});
    if (table->UseCount() == 0 && !table->InTransaction()) FreeDataTable(table);
    return;
  }
  if (table->UseCount() > 0) table->CloseTable({.FreeIfTemporary = Options.FreeIfTemporary});
  if (table->UseCount() == 0 && !table->InTransaction() && (!FKeepTablesOpen || table->Exclusive()))
    FreeDataTable(table);
  else if (CountsClientUse(Options.IsResultSet, Options.IsSourceTable))
    table->DecClientUseCount();
}

TDataTable* TDataDirectory::CreateDataTable(const std::string& NewTableName,
                                            const TNewTable& NewTable) {
  CheckNotReadOnly(NewTableName);
  size_t index = 0;
  TDataTable* table = nullptr;
  std::unique_ptr<TDataTable> created;
  if (FindDataTable(NewTableName, index)) {
    table = FDataTableList[index].get();
    if (table->UseCount() > 0 || table->InTransaction()) RaiseInUse(NewTableName);
  } else {
    FinishSwapsOfTable(*this, NewTableName, NewTable.Temporary);
    created = std::make_unique<TDataTable>(this);
    created->SetTableName(NewTableName);
    table = created.get();
  }
  table->SetExclusive(true);
  table->SetTemporary(NewTable.Temporary);
  table->CreateTable(NewTable);
  if (created) InsertDataTable(std::move(created));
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
  TDataTable* table = FDataTableList[index].get();
  if (table->UseCount() > 0 || table->InTransaction()) RaiseInUse(ExistingTableName);
  if (FKeepTablesOpen) CloseForRename(table);
  table->RenameTable(target, NewTableName, BackupExtensions);
  // The table now bears the new name: listed again in its sorted place when it stays a table of
  // this database, freed otherwise so that no entry keeps a name its files no longer have.
  std::unique_ptr<TDataTable> renamed = RemoveDataTable(table);
  size_t newIndex = 0;
  if (target == this && !BackupExtensions && !FindDataTable(renamed->TableName(), newIndex)) {
    renamed->SetErrorTableName(std::string());
    InsertDataTable(std::move(renamed));
  }
}

void TDataDirectory::ForgetDataTable(const std::string& ExistingTableName) {
  size_t index = 0;
  if (!FindDataTable(ExistingTableName, index)) return;
  TDataTable* table = FDataTableList[index].get();
  if (table->UseCount() > 0 || table->InTransaction()) RaiseInUse(ExistingTableName);
  if (table->IsOpen()) CloseForRename(table);
  FreeDataTable(table);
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
  TDataTable* table = FDataTableList[index].get();
  if (table->UseCount() > 0 || table->InTransaction()) RaiseInUse(ExistingTableName);
  if (FKeepTablesOpen) CloseForRename(table);
  table->DeleteTable();
  FreeDataTable(table);
}

}  // namespace qdb
