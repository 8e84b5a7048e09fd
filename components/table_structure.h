// The engine definitions a table component creates or alters its table with, built from its
// TQDBFieldDefs and TQDBIndexDefs, and the key field names read back from an index definition.
//
// A table holds at most 1,024 fields and, besides the primary index (slot 0) and the full-text
// index "Sys Text" (slot 31), 30 secondary indexes (slots 1 to 30) of at most 128 key fields
// each. Structures beyond those limits are refused here with EDatabaseError, before the engine
// is called. Texts cross to the engine's code page and are cut to the widths of the stored
// definitions (names 60 characters, value texts and descriptions 100).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/engine_conversions.h"
#include "components/qdb_field_defs.h"
#include "components/qdb_index_defs.h"
#include "engine/storage/data_table.h"

class TComponent;

namespace qdb {

class TDataCursor;

constexpr int kMaxTableFields = 1024;
constexpr int kMaxSecondaryIndexDefs = 30;

// The engine's data type and subtype of a table field of the type; {0, 0} when the engine has
// none (its checks then refuse the field).
TEngineTypeCode TableFieldType(TFieldType type);

// One field definition numbered with the item's FieldNo.
TFieldDefinition MakeFieldDefinition(const TQDBFieldDef& def);

// One index definition. Key and descending field names resolve through `fieldDefs` ("RecordID"
// and "RecordHash" to the pseudo fields); an unknown name raises "Field '%s' not found".
struct TIndexDefSource {
  std::string Name;
  std::string Fields;
  TIndexOptions Options;
  std::string DescFields;
  TIndexCompression Compression = icNone;
  bool NoKeyStatistics = false;
};
TIndexDefinition MakeIndexDefinition(const TQDBFieldDefs& fieldDefs, const TIndexDefSource& source,
                                     const TComponent* component);
TIndexDefSource IndexDefSource(const TQDBIndexDef& def);
// Refuses more than 128 key fields ("Index '%s' has more than 128 key fields").
void CheckKeyFieldCount(const std::string& indexName, const std::string& fields,
                        const TComponent* component);

// Moves a primary index defined after the first place to the first, the others keeping their
// order; raises "Only one primary index allowed per table" when the first is primary too.
void MovePrimaryIndexFirst(TQDBIndexDefs& indexDefs, const TComponent* component);

// Field numbers for a new table: 1, 2, ... in collection order. For an altered one: each item
// keeps its FieldNo (the existing field it stands for) and every new item (FieldNo 0) takes the
// next number above the largest, in collection order. Both write the numbers back.
void NumberNewTableFields(TQDBFieldDefs& fieldDefs);
void NumberAlteredTableFields(TQDBFieldDefs& fieldDefs);

// The structure handed to the engine's CreateTable and AlterTable.
struct TTableStructure {
  std::vector<TFieldDefinition> Fields;
  TIndexDefinitionSlots Indexes{};
  uint8_t SecondaryCount = 0;
};
// Refuses more than 1,024 fields or 30 secondary indexes before building anything. Moves the
// primary index first (above), then fills slot 0 with it (zeros without one, which leaves the
// engine its default primary index), slots 1.. with the other indexes in collection order and
// slot 31 with the full-text index on `textIndexFields` (";" separated). The fields must be
// numbered already.
TTableStructure BuildTableStructure(const TQDBFieldDefs& fieldDefs, TQDBIndexDefs& indexDefs,
                                    const std::string& textIndexFields,
                                    const TComponent* component);
void CheckTableLimits(const TQDBFieldDefs& fieldDefs, const TQDBIndexDefs& indexDefs,
                      const TComponent* component);

// The UTF-8 name of key field `number` of the cursor: a field's name, "RecordID" or
// "RecordHash"; false for a number that names none.
bool KeyFieldName(const TDataCursor& cursor, uint16_t number, std::string& name);
// The key field names of a definition, ";" separated (those naming no field left out).
std::string KeyFieldNames(const TDataCursor& cursor, const TIndexDefinition& definition);

}  // namespace qdb
