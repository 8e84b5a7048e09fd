/*
 * Answers two questions about a field type from its ordinal: its display name and whether it
 * counts as a BLOB.
 */
#include "platform/data/db_types.h"

const char* FieldTypeName(TFieldType type) {
  // Indexed by ordinal, so the entries must keep the order of TFieldType: ftBlob is 15 and gives
  // "Blob".
  static const char* const kNames[] = {
      "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
      "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
      "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",    "FixedChar", "WideString", "LargeInt", "ADT",        "Array",
      "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
      "Guid",        "TimeStamp", "FMTBcd",
  };
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "Unknown";
}

bool IsBlobType(TFieldType type) {
  return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob;
}
