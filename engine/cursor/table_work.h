// TTableWork: the whole-table work of a cursor (create, delete, rename, empty, the closed
// table's header, verify and repair, upgrade, optimise, copy, alter, indexes added and deleted,
// delimited-text import and export, table streams), done either on this machine's files
// (TLocalTableWork, local_table_work.h) or by the server that holds the table
// (TRemoteTableWork, remote_table_work.h).
//
// A cursor makes its one when it is made, by whether its database is remote, and its operations
// of the same names forward to it. Each side makes the checks it needs (transaction, open or
// closed, exclusive, writable, the definitions) before it touches a file or sends a request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace qdb {

class TTableWork {
 public:
  virtual ~TTableWork() = default;

  virtual void CreateTable(const TNewTableSettings& Settings,
                           std::span<const TFieldDefinition> Fields, uint8_t NumberOfIndexes,
                           const TIndexDefinitionSlots& Indexes) = 0;
  virtual void DeleteTable() = 0;
  virtual void RenameTable(const std::string& NewTableName) = 0;
  virtual void EmptyTable() = 0;
  // The header of the closed table and the session's password that opens it.
  virtual void GetClosedDataHeader(TDataHeader& Header, std::string& Password) = 0;

  virtual bool RepairTable(const TDataCursor::TRepairOptions& Options) = 0;
  virtual void UpgradeTable(bool SendProgress, bool SendLog) = 0;
  virtual int32_t OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                                bool SendProgress) = 0;
  virtual void CopyTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                         const TDataCursor::TCopyTableOptions& Options) = 0;
  virtual void AlterTable(const TNewTableSettings& Settings,
                          const TDataCursor::TAlterOptions& Options,
                          std::span<const TFieldDefinition> FieldDefinitions,
                          uint8_t NumberOfIndexes,
                          const TIndexDefinitionSlots& IndexDefinitions) = 0;

  // KeySize and KeyFieldCount of Definition are filled in.
  virtual void AddIndex(TIndexDefinition& Definition, bool Primary,
                        const TIndexBuildOptions& Options) = 0;
  // nullptr: every index.
  virtual void DeleteIndex(const std::string* DeleteIndexName) = 0;

  virtual int32_t ImportTable(const std::string& FileToImport, TTextFieldList& FieldDefinitions,
                              const TTextTransferFormat& Format) = 0;
  virtual int32_t ExportTable(const std::string& ExportToFile,
                              const TTextFieldList& FieldDefinitions,
                              const TTextTransferFormat& Format) = 0;
  virtual std::vector<uint8_t> SaveToStream(TDataCursor::TStreamMode Mode) = 0;
  virtual void LoadFromStream(std::span<const uint8_t> Source, TDataCursor::TStreamMode Mode) = 0;

 protected:
  // Before a delete or rename: no transaction, the table closed, and an encrypted table's
  // password known here.
  static void CheckClosedAndKnown(TDataCursor& Cursor);
};

}  // namespace qdb
