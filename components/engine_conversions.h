// The bridges between the engine's numeric codes and the component layer's enumerations: the
// statement kinds, the field types of a stored field definition, the size each field type takes,
// and the rights masks of server administration.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/enum_set.h"

namespace qdb {

struct TFieldDefinition;

// Ordered as the components see statements; the engine's own codes are ordered differently and
// ConvertStatementType is the only bridge.
enum TSQLStatementType : uint8_t {
  stUnknown,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateTable,
  stCreateIndex,
  stAlterTable,
  stEmptyTable,
  stOptimizeTable,
  stExportTable,
  stImportTable,
  stVerifyTable,
  stRepairTable,
  stUpgradeTable,
  stDropIndex,
  stDropTable,
  stRenameTable,
  stStartTransaction,
  stRollbackTransaction,
  stCommitTransaction,
  stBackup,
  stRestore,
};

enum TDatabaseRight {
  drRead,
  drInsert,
  drUpdate,
  drDelete,
  drCreate,
  drAlter,
  drDrop,
  drRename,
  drMaintain,
  drBackup,
  drRestore,
};
using TDatabaseRights = EnumSet<TDatabaseRight>;

enum TProcedureRight { prExecute };
using TProcedureRights = EnumSet<TProcedureRight>;

TSQLStatementType ConvertStatementType(uint8_t engineCode);

// Raises EDatabaseError "Invalid field size" when the size does not suit the type.
void CheckFieldSize(TFieldType type, uint16_t size);

// What a dataset makes of one stored field definition (UTF-8 texts).
struct TComponentFieldDef {
  uint16_t FieldNo = 0;
  std::string Name;
  TFieldType DataType = ftUnknown;
  uint16_t Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinimumValue;
  std::string MaximumValue;
  std::string Description;
  uint8_t CharCase = 0;
  uint8_t Compression = 0;
};
TComponentFieldDef ConvertFieldDefinition(const TFieldDefinition& definition);

TDatabaseRights RightsToDatabaseRights(uint32_t mask);
uint32_t DatabaseRightsToRights(TDatabaseRights rights);
TProcedureRights RightsToProcedureRights(uint32_t mask);
uint32_t ProcedureRightsToRights(TProcedureRights rights);

}  // namespace qdb

namespace qdb {

// The engine's data type and subtype for a field type, as parameters and custom functions
// declare them; false for a type the engine has no code for.
struct TEngineTypeCode {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};
bool EngineTypeOf(TFieldType type, TEngineTypeCode& result);

}  // namespace qdb
