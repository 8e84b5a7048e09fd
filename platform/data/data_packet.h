// TDataPacket: what a dataset provider hands a client dataset when it fetches: each data field's
// description (name, type, size, required flag and provider flags, as the source dataset had
// them after opening) and every row's values in the fields' native forms (a BLOB or memo value
// as its bytes; no value for null).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/data/db_types.h"

struct TPacketField {
  std::string name;
  TFieldType type = ftUnknown;
  int size = 0;
  bool required = false;
  TProviderFlags provider_flags;
};

using TPacketValue = std::optional<std::vector<uint8_t>>;

struct TDataPacket {
  std::vector<TPacketField> fields;
  std::vector<std::vector<TPacketValue>> rows;  // one value per field
};
