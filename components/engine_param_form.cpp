/*
 * Packs a parameter collection into the engine's definitions and value record, and reads such a
 * form back into a collection. The constructor runs each parameter through Encode, checks the
 * total size, and only then lays out the slots and takes handles for BLOB bytes.
 * LoadEngineParamForm resolves those handles through ParamDataHandles, so a form must outlive
 * whoever reads its record.
 */
#include "components/engine_param_form.h"

#include <cstring>
#include <string>

#include "components/engine_conversions.h"
#include "components/engine_text.h"
#include "components/qdb_params.h"
#include "engine/expr/param_data_handles.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

constexpr char kNoParamType[] = "No parameter type for parameter '%s'";
// The figures in this text and the next repeat kMaxParams and kMaxRecordSize and must change with
// them.
constexpr char kTooManyParams[] = "A statement carries at most 1024 parameters";
constexpr char kRecordTooLarge[] = "The parameter values of a statement exceed 65535 bytes";

// One parameter's engine type and value bytes (a string with its terminator).
struct TEncoded {
  TEngineTypeCode Type;
  std::vector<uint8_t> Bytes;
  bool Blob = false;
  bool Present = false;
};

TEncoded Encode(const TQDBParam& param) {
  TEncoded encoded;
  const TFieldType type = param.DataType();
  // EngineTypeOf also fills encoded.Type, which the string branch may replace below.
  if (type == ftUnknown || !EngineTypeOf(type, encoded.Type))
    DatabaseError(FormatText(kNoParamType, param.Name().c_str()));
  encoded.Present = !param.IsNull();
  encoded.Bytes = param.GetData();
  if (IsStringParamType(type)) {
    // Relies on GetData returning at least the terminator, even for a null parameter.
    encoded.Bytes.pop_back();  // the terminator
    if (type != ftFixedChar)
      while (!encoded.Bytes.empty() && encoded.Bytes.back() == ' ') encoded.Bytes.pop_back();
    if (encoded.Bytes.empty()) encoded.Present = false;
    // Measured after trimming and without the terminator: 512 characters stay in the record as 513
    // bytes, 513 become a memo.
    if (encoded.Bytes.size() > TEngineParamForm::kMaxStringLength) {
      encoded.Type = {kTypeBlob, kSubTypeMemo};
      encoded.Blob = true;
    } else {
      encoded.Bytes.push_back(0);
    }
  } else if (IsBlobType(type)) {
    // A BLOB travels as its bytes alone.
    if (type == ftMemo) encoded.Bytes.pop_back();
    encoded.Blob = true;
  }
  return encoded;
}

}  // namespace

TEngineParamForm::TEngineParamForm(const TQDBParams& params) {
  if (params.Count() > kMaxParams) DatabaseError(kTooManyParams);
  // Everything is encoded and measured before the first handle is taken.
  std::vector<TEncoded> encoded;
  uint64_t recordSize = 0;
  for (int i = 0; i < params.Count(); ++i) {
    encoded.push_back(Encode(*params.Items(i)));
    // An integer of 4 bytes, the string "ab" and a BLOB take 5 + 4 + 9 = 18 bytes.
    recordSize += (encoded.back().Blob ? 8 : encoded.back().Bytes.size()) + 1;
  }
  if (recordSize > kMaxRecordSize) DatabaseError(kRecordTooLarge);
  record_.assign(static_cast<size_t>(recordSize), 0);
  size_t offset = 0;
  for (int i = 0; i < params.Count(); ++i) {
    TEncoded& value = encoded[static_cast<size_t>(i)];
    auto definition = std::make_unique<TFieldDefinition>();
    definition->FieldNum = static_cast<uint16_t>(i + 1);
    // Cut after conversion, where one character is one byte, so no character is split.
    definition->FieldName = ToEngineText(params.Items(i)->Name()).substr(0, 60);
    definition->DataType = value.Type.DataType;
    definition->SubType = value.Type.SubType;
    definition->DataSize = static_cast<uint16_t>(value.Blob ? 8 : value.Bytes.size());
    definition->DataDecimals = value.Type.DataType == kTypeBcd ? 4 : 0;
    definition->Offset = static_cast<uint16_t>(offset);
    uint8_t* slot = record_.data() + offset;
    if (value.Blob) {
      // Moving a vector keeps its heap buffer, so the address behind each handle stays valid while
      // blobs_ grows.
      blobs_.push_back(std::move(value.Bytes));
      const std::vector<uint8_t>& bytes = blobs_.back();
      const uint32_t handle = ParamDataHandles::Acquire(bytes.data());
      handles_.push_back(handle);
      WriteParamDescriptor(slot + 1, static_cast<uint32_t>(bytes.size()), handle);
    } else if (!value.Bytes.empty()) {
      std::memcpy(slot + 1, value.Bytes.data(), value.Bytes.size());
    }
    slot[0] = value.Present ? 1 : 0;
    offset += definition->DataSize + 1u;
    // Taken before the move below empties the local pointer.
    pointers_.push_back(definition.get());
    definitions_.push_back(std::move(definition));
  }
}

TEngineParamForm::~TEngineParamForm() {
  // Runs before the members are destroyed, so no handle outlasts its bytes.
  for (uint32_t handle : handles_) ParamDataHandles::Release(handle);
}

namespace {

TFieldType FieldTypeOfEngineType(uint8_t dataType, uint8_t subType) {
  // A throwaway definition lets the type mapping stay in ConvertFieldDefinition alone.
  TFieldDefinition definition;
  definition.DataType = dataType;
  definition.SubType = subType;
  return ConvertFieldDefinition(definition).DataType;
}

}  // namespace

void LoadEngineParamForm(TQDBParams& params, int count, TFieldDefinition* const* definitions,
                         const uint8_t* record) {
  params.Clear();
  for (int i = 0; i < count; ++i) {
    const TFieldDefinition& definition = *definitions[i];
    auto* param = static_cast<TQDBParam*>(params.Add());
    param->SetName(FromEngineText(definition.FieldName));
    param->SetDataType(FieldTypeOfEngineType(definition.DataType, definition.SubType));
    const uint8_t* slot = record + definition.Offset;
    // Name and type are already set, so a NULL parameter still arrives typed.
    if (slot[0] == 0) continue;
    if (definition.DataType == kTypeBlob) {
      uint32_t length = 0, handle = 0;
      ReadParamDescriptor(slot + 1, length, handle);
      static constexpr uint8_t kNothing = 0;
      const uint8_t* bytes = ParamDataHandles::Resolve(handle);
      // A handle that does not resolve gives a zero-length value.
      param->SetBlobBytes(bytes ? bytes : &kNothing, bytes ? length : 0);
    } else {
      param->SetData(slot + 1, definition.DataSize);
    }
  }
}

}  // namespace qdb
