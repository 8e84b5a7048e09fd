// TRemoteTableWork: the whole-table work (TTableWork) of a cursor of a remote database. The
// cursor makes the checks a local one makes first (transaction, open or closed, exclusive,
// writable, the definitions), then sends one request that names the table to its server cursor;
// the server does the work on its own files (remote_table_maintenance.cpp,
// remote_table_transfer.cpp).
//
// While the server works it sends progress, stepped progress, log lines, data-lost questions and
// cached-update errors for this cursor: they reach the cursor's own callbacks in the order they
// come. A callback that raises is answered as the server's failure answer (stop), and its
// exception reaches the caller once the reply is in.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/table_work.h"

namespace qdb {

class TRemoteCursorLink;

class TRemoteTableWork final : public TTableWork {
 public:
  explicit TRemoteTableWork(TDataCursor& Cursor) : FCursor(Cursor) {}

  void CreateTable(const TNewTableSettings& Settings, std::span<const TFieldDefinition> Fields,
                   uint8_t NumberOfIndexes, const TIndexDefinitionSlots& Indexes) override;
  void DeleteTable() override;
  void RenameTable(const std::string& NewTableName) override;
  void EmptyTable() override;
  void GetClosedDataHeader(TDataHeader& Header, std::string& Password) override;
  bool RepairTable(const TDataCursor::TRepairOptions& Options) override;
  void UpgradeTable(bool SendProgress, bool SendLog) override;
  // The server does not tell how many records it wrote: 0.
  int32_t OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                        bool SendProgress) override;
  void CopyTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                 const TDataCursor::TCopyTableOptions& Options) override;
  void AlterTable(const TNewTableSettings& Settings, const TDataCursor::TAlterOptions& Options,
                  std::span<const TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                  const TIndexDefinitionSlots& IndexDefinitions) override;
  // The table is opened again on the server afterwards, which sends the definitions anew.
  void AddIndex(TIndexDefinition& Definition, bool Primary,
                const TIndexBuildOptions& Options) override;
  void DeleteIndex(const std::string* DeleteIndexName) override;
  // Files of the server's machine; the server does not tell how many records it moved: 0.
  int32_t ImportTable(const std::string& FileToImport, TTextFieldList& FieldDefinitions,
                      const TTextTransferFormat& Format) override;
  int32_t ExportTable(const std::string& ExportToFile, const TTextFieldList& FieldDefinitions,
                      const TTextTransferFormat& Format) override;
  std::vector<uint8_t> SaveToStream(TDataCursor::TStreamMode Mode) override;
  void LoadFromStream(std::span<const uint8_t> Source, TDataCursor::TStreamMode Mode) override;

 private:
  // The server cursor's link, its callbacks set to reach this cursor's.
  TRemoteCursorLink& WorkLink();
  // Runs a callback the server asked for; false when it raised (its exception kept for the
  // caller) or an earlier one did.
  bool CallbackGuard(const std::function<void()>& Callback);
  // Sends and receives, then raises a callback's kept exception.
  void Send(TRemoteCursorLink& Link);
  // The guards of a job on the open, exclusive, writable table.
  void CheckOpenTableWork();
  int32_t TransferText(uint16_t Code, const std::string& FileName,
                       const TTextFieldList& FieldDefinitions, const TTextTransferFormat& Format);

  TDataCursor& FCursor;
  std::exception_ptr FCallbackFailure;
};

}  // namespace qdb
