#include "components/engine_param_form.h"

#include <cstring>
#include <string>

#include "components/engine_conversions.h"
#include "components/engine_text.h"
#include "components/qdb_params.h"
#include "engine/expr/param_data_handles.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

constexpr char kNoParamType[] = "No parameter type for parameter '%s'";
constexpr char kTooManyParams[] = "A statement carries at most 1024 parameters";
constexpr char kRecordTooLarge[] = "The parameter values of a statement exceed 65535 bytes";

bool IsStringType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
  bytes.resize(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
}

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
  if (type == ftUnknown || !EngineTypeOf(type, encoded.Type))
    DatabaseError(FormatText(kNoParamType, param.Name().c_str()));
  encoded.Present = !param.IsNull();
  if (IsStringType(type) || IsBlobType(type)) {
    std::string text = param.IsNull() ? std::string() : ToEngineText(param.AsString());
    if (IsStringType(type)) {
      if (type != ftFixedChar) text.erase(text.find_last_not_of(' ') + 1);
      if (text.empty()) encoded.Present = false;
      if (text.size() > TEngineParamForm::kMaxStringLength) {
        encoded.Type = {kTypeBlob, kSubTypeMemo};
        encoded.Blob = true;
      } else {
        text.push_back('\0');
      }
    } else {
      encoded.Blob = true;
    }
    encoded.Bytes.assign(text.begin(), text.end());
    return encoded;
  }
  switch (type) {
    case ftSmallint:
    case ftWord:
      Put(encoded.Bytes, static_cast<uint16_t>(param.AsInteger()));
      break;
    case ftBoolean:
      Put(encoded.Bytes, static_cast<uint16_t>(param.AsBoolean() ? 1 : 0));
      break;
    case ftInteger:
    case ftAutoInc:
      Put(encoded.Bytes, param.AsInteger());
      break;
    case ftLargeint:
      Put(encoded.Bytes, param.AsLargeInt());
      break;
    case ftFloat:
    case ftCurrency:
      Put(encoded.Bytes, param.AsFloat());
      break;
    case ftBCD: {
      TBcd bcd{};
      if (!param.IsNull()) CurrToBCD(param.Value().AsCurrency(), bcd, 32, 4);
      encoded.Bytes.resize(sizeof bcd);
      std::memcpy(encoded.Bytes.data(), &bcd, sizeof bcd);
      break;
    }
    case ftDate:
      Put(encoded.Bytes, DateTimeToTimeStamp(param.AsDateTime()).Date);
      break;
    case ftTime:
      Put(encoded.Bytes, DateTimeToTimeStamp(param.AsDateTime()).Time);
      break;
    case ftDateTime: {
      const TTimeStamp stamp = DateTimeToTimeStamp(param.AsDateTime());
      Put(encoded.Bytes, static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time);
      break;
    }
    default:  // ftBytes, ftVarBytes
      encoded.Bytes = param.IsNull() ? std::vector<uint8_t>() : param.Value().AsBytes();
      break;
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
    recordSize += (encoded.back().Blob ? 8 : encoded.back().Bytes.size()) + 1;
  }
  if (recordSize > kMaxRecordSize) DatabaseError(kRecordTooLarge);
  record_.assign(static_cast<size_t>(recordSize), 0);
  size_t offset = 0;
  for (int i = 0; i < params.Count(); ++i) {
    TEncoded& value = encoded[static_cast<size_t>(i)];
    auto definition = std::make_unique<TFieldDefinition>();
    definition->FieldNum = static_cast<uint16_t>(i + 1);
    definition->FieldName = ToEngineText(params.Items(i)->Name()).substr(0, 60);
    definition->DataType = value.Type.DataType;
    definition->SubType = value.Type.SubType;
    definition->DataSize = static_cast<uint16_t>(value.Blob ? 8 : value.Bytes.size());
    definition->DataDecimals = value.Type.DataType == kTypeBcd ? 4 : 0;
    definition->Offset = static_cast<uint16_t>(offset);
    uint8_t* slot = record_.data() + offset;
    if (value.Blob) {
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
    pointers_.push_back(definition.get());
    definitions_.push_back(std::move(definition));
  }
}

TEngineParamForm::~TEngineParamForm() {
  for (uint32_t handle : handles_) ParamDataHandles::Release(handle);
}

namespace {

TFieldType FieldTypeOfEngineType(uint8_t dataType, uint8_t subType) {
  TFieldDefinition definition;
  definition.DataType = dataType;
  definition.SubType = subType;
  return ConvertFieldDefinition(definition).DataType;
}

template <typename T>
T Get(const uint8_t* source) {
  T value;
  std::memcpy(&value, source, sizeof value);
  return value;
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
    if (slot[0] == 0) continue;
    const uint8_t* value = slot + 1;
    switch (param->DataType()) {
      case ftString:
      case ftFixedChar:
      case ftGuid:
        param->SetValue(Variant(FromEngineText(reinterpret_cast<const char*>(value))));
        break;
      case ftSmallint:
        param->SetValue(Variant(static_cast<short>(Get<int16_t>(value))));
        break;
      case ftWord:
        param->SetValue(Variant(static_cast<unsigned short>(Get<uint16_t>(value))));
        break;
      case ftBoolean:
        param->SetValue(Variant(Get<uint16_t>(value) != 0));
        break;
      case ftInteger:
      case ftAutoInc:
        param->SetAsInteger(Get<int32_t>(value));
        break;
      case ftLargeint:
        param->SetValue(Variant(static_cast<long long>(Get<int64_t>(value))));
        break;
      case ftFloat:
      case ftCurrency:
        param->SetValue(Variant(Get<double>(value)));
        break;
      case ftDate:
        param->SetValue(Variant::FromDate(TimeStampToDateTime({0, Get<int32_t>(value)})));
        break;
      case ftTime:
        param->SetValue(Variant::FromDate(TimeStampToDateTime({Get<int32_t>(value), 0})));
        break;
      case ftMemo:
      case ftBlob:
      case ftGraphic: {
        uint32_t length = 0, handle = 0;
        ReadParamDescriptor(value, length, handle);
        const uint8_t* bytes = ParamDataHandles::Resolve(handle);
        const std::string text = bytes ? std::string(reinterpret_cast<const char*>(bytes), length)
                                       : std::string();
        param->SetValue(Variant(param->DataType() == ftMemo ? FromEngineText(text) : text));
        break;
      }
      default:
        DatabaseError(FormatText(dbmsg::kFieldUnsupportedType, param->Name().c_str()));
    }
  }
}

}  // namespace qdb
