// TTableMaintenance's repair and alter: the cursor's own walks (table_repair.cpp, table_alter.cpp),
// which keep their per-walk state on the cursor.
#include "engine/cursor/table_maintenance.h"

namespace qdb {

bool TTableMaintenance::Repair(const TDataCursor::TRepairOptions& Options) {
  return FCursor.LocalRepairTable(Options);
}

void TTableMaintenance::Alter(const TNewTableSettings& Settings,
                              const TDataCursor::TAlterOptions& Options,
                              std::span<const TFieldDefinition> FieldDefinitions,
                              uint8_t NumberOfIndexes,
                              const TIndexDefinitionSlots& IndexDefinitions) {
  FCursor.LocalAlterTable(Settings, Options, FieldDefinitions, NumberOfIndexes, IndexDefinitions);
}

}  // namespace qdb
