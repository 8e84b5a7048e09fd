// TLocalTableWork: the whole-table work (TTableWork) of a cursor of a database on this machine,
// done on the table's own files. Repair, upgrade, optimise, copy and alter go to the table's
// maintenance (table_maintenance.h); the stream load runs as a step class of its own
// (table_stream_load.cpp); index builds and text import and export are the cursor's own steps, as
// they work through its records, keys and BLOB buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/table_work.h"

namespace qdb {

class TLocalTableWork final : public TTableWork {
 public:
  explicit TLocalTableWork(TDataCursor& Cursor) : FCursor(Cursor) {}

  void CreateTable(const TNewTableSettings& Settings, std::span<const TFieldDefinition> Fields,
                   uint8_t NumberOfIndexes, const TIndexDefinitionSlots& Indexes) override;
  void DeleteTable() override;
  void RenameTable(const std::string& NewTableName) override;
  void EmptyTable() override;
  // Read from the data file, an older header converted; an encrypted table needs a known
  // password (10498).
  void GetClosedDataHeader(TDataHeader& Header, std::string& Password) override;
  bool RepairTable(const TDataCursor::TRepairOptions& Options) override;
  void UpgradeTable(bool SendProgress, bool SendLog) override;
  // SendProgress is a server's: here progress always goes to the cursor's callback.
  int32_t OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                        bool SendProgress) override;
  void CopyTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                 const TDataCursor::TCopyTableOptions& Options) override;
  void AlterTable(const TNewTableSettings& Settings, const TDataCursor::TAlterOptions& Options,
                  std::span<const TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                  const TIndexDefinitionSlots& IndexDefinitions) override;
  void AddIndex(TIndexDefinition& Definition, bool Primary,
                const TIndexBuildOptions& Options) override;
  // The cursor ends on the primary index at the beginning.
  void DeleteIndex(const std::string* DeleteIndexName) override;
  int32_t ImportTable(const std::string& FileToImport, TTextFieldList& FieldDefinitions,
                      const TTextTransferFormat& Format) override;
  int32_t ExportTable(const std::string& ExportToFile, const TTextFieldList& FieldDefinitions,
                      const TTextTransferFormat& Format) override;
  std::vector<uint8_t> SaveToStream(TDataCursor::TStreamMode Mode) override;
  void LoadFromStream(std::span<const uint8_t> Source, TDataCursor::TStreamMode Mode) override;

 private:
  TDataCursor& FCursor;
};

}  // namespace qdb
