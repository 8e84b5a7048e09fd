// The remote halves of TDataTable: the shared table of a remote database, which stands for the
// table the server opened for the database's cursors. It opens no file and holds no buffer; its
// files carry only what the server sent (remote_table_files.cpp).
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

bool TDataTable::IsRemote() const {
  return FDataDirectory->IsRemote();
}

void TDataTable::OpenRemoteTable(const TOpenOptions& Options) {
  if (!Options.SystemOpen) IncUseCount();
  FIsOpen = true;
}

void TDataTable::CloseRemoteTable(const TCloseOptions& Options) {
  if (!FIsOpen) return;
  if (!Options.SystemOpen) DecUseCount();
  if (FUseCount > 0) return;
  // The server gives its locks back as its cursors close; the notes go with them.
  FRecordLocks.ClearBits();
  FTransactionRecordLocks.ClearBits();
  FSemaphoreLocks.ClearBits();
  FTableLock = false;
  FTransactionTableLock = false;
  FHasStaticTableInfo = false;
  FIsOpen = false;
}

void TDataTable::UnpackStaticTableInfo(const TRemoteTableInfo& Info) {
  FReadOnly = Info.ReadOnly;
  FMarkedReadOnly = Info.MarkedReadOnly;
  FDataFile->UnpackStaticTableInfo(Info.DataHeader, Info.Fields);
  FIndexFile->UnpackStaticTableInfo(Info.IndexHeader, Info.Indexes, Info.TextIndex);
  FBlobFile->UnpackStaticTableInfo(Info.BlobHeader);
  FHasStaticTableInfo = true;
}

void TDataTable::UnpackVariableTableInfo(const TVariableTableInfo& Info) {
  FDataFile->UnpackVariableTableInfo(Info);
}

void TDataTable::NoteRemoteRecordLock(int32_t RecordNum, bool Locked) {
  if (RecordNum <= 0) return;
  CoverRecord(RecordNum);
  if (Locked)
    FRecordLocks.SetBit(RecordNum);
  else
    FRecordLocks.ClearBit(RecordNum);
}

}  // namespace qdb
