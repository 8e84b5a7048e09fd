// The holder's adapters for the hooks installed only while a handler is set: the cipher and the
// compression (bytes passed through both ways, outputs copied into blocks the engine frees),
// custom functions (the engine's arguments become a TQDBParams for OnCustomFunction, the
// handler's Variant result a value of the declared result type) and the full-text index's text
// and word filters.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "components/engine_param_form.h"
#include "components/engine_text.h"
#include "components/qdb_engine_instance.h"
#include "components/qdb_params.h"
#include "engine/base/field_definition.h"
#include "engine/base/field_type_rules.h"
#include "engine/expr/value_conversion.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/bcd.h"

namespace qdb {

namespace {

// Counted in engine bytes without the terminator: a 512-byte string still goes through the value
// buffer, one of 513 goes to LongResult.
constexpr size_t kLongText = 512;

// Pairs with the calloc in Allocate, so a block is given back if an exception or an early return
// comes before release() hands it to the engine.
struct TFree {
  void operator()(void* buffer) const { std::free(buffer); }
};
using TResultBuffer = std::unique_ptr<uint8_t, TFree>;

// The engine frees results with std::free.
TResultBuffer Allocate(size_t size) {
  // The zero fill matters: strings are copied in without their terminator, and the zero byte
  // already behind them serves as one.
  auto* buffer = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!buffer) throw std::bad_alloc();
  return TResultBuffer(buffer);
}

// The type of the argument decides how many bytes are written and reported, which is why callers
// cast to the exact width of the engine type. Copying with memcpy puts no alignment demand on the
// buffer.
template <typename T>
uint16_t Store(uint8_t* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
  return sizeof value;
}

// A BLOB result, or a string one too long for a value buffer: only text counts. A memo or a
// string takes its terminator; other BLOBs are their bytes, never converted.
void LongResult(const Variant& result, uint8_t resultDataType, uint8_t resultSubType,
                int32_t& resultSize, void*& resultBuffer) {
  // The caller has already set size 0 and a null buffer, so a non-string value for a BLOB result
  // comes out as NULL.
  if (!result.IsString()) return;
  const bool text = resultDataType == kTypeString || resultSubType == kSubTypeMemo;
  const std::string bytes = text ? ToEngineText(result.AsString()) : result.AsString();
  // One spare byte is allocated in both cases but counted only for text: "abc" is reported as 4
  // bytes for a memo and as 3 for another BLOB. It also keeps the request above zero when the
  // result is empty.
  TResultBuffer buffer = Allocate(bytes.size() + 1);
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  resultSize = static_cast<int32_t>(bytes.size() + (text ? 1 : 0));
  // From here the engine owns the block.
  resultBuffer = buffer.release();
}

bool CustomFunctionAdapter(void* clientData, const std::string& functionName,
                           uint16_t inParamCount, TFieldDefinition* const* inParamDefinitions,
                           const void* inRecordBuffer, uint8_t resultDataType,
                           uint8_t resultSubType, int32_t& resultSize, void*& resultBuffer) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  // Set before anything else, so that each early return below without a value reads as NULL.
  resultSize = 0;
  resultBuffer = nullptr;
  if (!holder.OnCustomFunction()) return true;
  Variant result = Variant::Null();
  {
    // The collection lives only for this block. A handler must not keep a parameter beyond the
    // call; its answer leaves through `result`.
    TQDBParams params;
    LoadEngineParamForm(params, inParamCount, inParamDefinitions,
                        static_cast<const uint8_t*>(inRecordBuffer));
    holder.OnCustomFunction()(&holder, FromEngineText(functionName), params, result);
  }
  if (result.IsClear()) return true;
  // The length is measured after conversion, since UTF-8 may take more bytes: 300 accented letters
  // of two bytes each are 600 bytes in UTF-8 but 300 in Windows-1252, and stay on the short path.
  // A declared BLOB leaves here whatever the value's type.
  if (resultDataType == kTypeBlob ||
      (resultDataType == kTypeString && result.IsString() &&
       ToEngineText(result.AsString()).size() > kLongText)) {
    LongResult(result, resultDataType, resultSubType, resultSize, resultBuffer);
    return true;
  }
  TResultBuffer buffer = Allocate(kConversionBufferSize);
  uint8_t* value = buffer.get();
  uint8_t storedType = 0;
  uint16_t storedSize = 0;
  // The cases follow the type of the value the handler gave, not the declared one. Each stores the
  // value in the matching engine form, and ConvertValue below bridges the difference.
  switch (result.Type()) {
    // Signed and unsigned bytes both fit a signed 16-bit integer, so the three narrow types share
    // one engine type.
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::SmallInt:
      storedType = kTypeSmallInt;
      storedSize = Store(value, static_cast<int16_t>(result.AsInteger()));
      break;
    case VarType::Integer:
      storedType = kTypeInteger;
      storedSize = Store(value, result.AsInteger());
      break;
    case VarType::Double:
      storedType = kTypeFloat;
      storedSize = Store(value, result.AsDouble());
      break;
    case VarType::Currency: {
      TBcd bcd{};
      // The 4 decimals here match the source decimals passed to ConvertValue below; change both
      // together.
      CurrToBCD(result.AsCurrency(), bcd, 32, 4);
      storedType = kTypeBcd;
      storedSize = Store(value, bcd);
      break;
    }
    case VarType::Date: {
      const TTimeStamp stamp = DateTimeToTimeStamp(result.AsDateTime());
      storedType = kTypeTimeStamp;
      // A timestamp is one double of milliseconds: day 2 at one second past midnight gives 2 *
      // 86,400,000 + 1,000 = 172,801,000. The cast comes before the multiplication because the
      // product soon exceeds 32 bits.
      storedSize = Store(value, static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time);
      break;
    }
    case VarType::Boolean:
      storedType = kTypeBoolean;
      // The engine form of a boolean is 16 bits wide, hence the cast.
      storedSize = Store(value, static_cast<uint16_t>(result.AsBoolean() ? 1 : 0));
      break;
    case VarType::Int64:
      storedType = kTypeLargeInt;
      storedSize = Store(value, result.AsInt64());
      break;
    case VarType::String: {
      const std::string text = ToEngineText(result.AsString());
      std::memcpy(value, text.data(), text.size());
      storedType = kTypeString;
      storedSize = static_cast<uint16_t>(text.size() + 1);
      break;
    }
    default:
      return true;  // no value the engine can take: NULL
  }
  // The value is converted to the declared type at that type's own size; a value that does not
  // convert is NULL.
  const uint16_t size = GetDefaultDataSize(resultDataType, resultSubType);
  // The conversion works in place, with `value` as both input and output, so the target size is
  // checked against the buffer first. On each of the three failures the smart pointer frees the
  // block and the outputs still say NULL.
  if (size == 0 || size > kConversionBufferSize ||
      !ConvertValue(storedType, storedSize, 4, resultDataType, size,
                    resultDataType == kTypeBcd ? 4 : 0, value))
    return true;
  // A string reports its actual length plus the terminator, so "abc" gives 4 rather than the
  // default size of the type; other types report their fixed size.
  resultSize = resultDataType == kTypeString
                   ? static_cast<int32_t>(strnlen(reinterpret_cast<char*>(value), size) + 1)
                   : size;
  resultBuffer = buffer.release();
  return true;
}

// A handler's output as a block the engine releases with std::free; none when it is empty.
void* EngineCopy(const std::vector<uint8_t>& bytes) {
  // Callers report size 0 alongside this null, and calloc is not asked for zero bytes, where its
  // answer varies by platform.
  if (bytes.empty()) return nullptr;
  TResultBuffer buffer = Allocate(bytes.size());
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  return buffer.release();
}

// The handler fills a local vector that ends with this call, so the engine receives its own copy
// and the length. Without a handler both outputs stay as they came.
bool CryptoInitAdapter(void* clientData, const void* key, int32_t keyLen, void*& outData,
                       int32_t& outDataBytes) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (!holder.OnCryptoInit()) return true;
  std::vector<uint8_t> state;
  holder.OnCryptoInit()(&holder, key, keyLen, state);
  outData = EngineCopy(state);
  outDataBytes = static_cast<int32_t>(state.size());
  return true;
}

// The block is changed in place and no length is passed on, so the handler must know the block
// size itself.
bool EncryptBlockAdapter(void* clientData, void* data, void* blockBuffer) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (holder.OnEncryptBlock()) holder.OnEncryptBlock()(&holder, data, blockBuffer);
  return true;
}

// Takes the same two arguments as EncryptBlockAdapter and must undo exactly what that handler did
// to the block.
bool DecryptBlockAdapter(void* clientData, void* data, void* blockBuffer) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (holder.OnDecryptBlock()) holder.OnDecryptBlock()(&holder, data, blockBuffer);
  return true;
}

// Passes the state pointer on by value; the adapter neither frees nor replaces it.
bool CryptoResetAdapter(void* clientData, void* data) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (holder.OnCryptoReset()) holder.OnCryptoReset()(&holder, data);
  return true;
}

// The handler sizes `out` itself, and its final size becomes outBytes; an empty vector is reported
// as a null buffer with 0 bytes.
bool CompressAdapter(void* clientData, const void* inBuffer, int32_t inBytes, uint8_t level,
                     void*& outBuffer, int32_t& outBytes) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (!holder.OnCompress()) return true;
  std::vector<uint8_t> out;
  holder.OnCompress()(&holder, inBuffer, inBytes, level, out);
  outBuffer = EngineCopy(out);
  outBytes = static_cast<int32_t>(out.size());
  return true;
}

// The engine's call carries no expected output size, so the handler must find the full length from
// the input alone.
bool DecompressAdapter(void* clientData, const void* inBuffer, int32_t inBytes,
                       void*& outBuffer, int32_t& outBytes) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (!holder.OnDecompress()) return true;
  std::vector<uint8_t> out;
  holder.OnDecompress()(&holder, inBuffer, inBytes, out);
  outBuffer = EngineCopy(out);
  outBytes = static_cast<int32_t>(out.size());
  return true;
}

bool TextIndexFilterAdapter(void* clientData, const std::string& tableName,
                            const std::string& fieldName, std::string& textToIndex) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (!holder.OnTextIndexFilter()) return true;
  // The handler edits a UTF-8 copy. ToEngineText refuses a character that Windows-1252 cannot
  // hold, and in that case the engine's text is still the unfiltered one, as the assignment comes
  // last.
  std::string text = FromEngineText(textToIndex);
  holder.OnTextIndexFilter()(&holder, FromEngineText(tableName), FromEngineText(fieldName), text);
  textToIndex = ToEngineText(text);
  return true;
}

// The word itself is read-only; the handler answers through `include`, which keeps the engine's
// value when no handler is set.
bool TextIndexTokenFilterAdapter(void* clientData, const std::string& tableName,
                                 const std::string& fieldName, const std::string& textIndexToken,
                                 bool& include) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (holder.OnTextIndexTokenFilter())
    holder.OnTextIndexTokenFilter()(&holder, FromEngineText(tableName), FromEngineText(fieldName),
                                    FromEngineText(textIndexToken), include);
  return true;
}

}  // namespace

namespace {

// Stores a hook's handler and installs its adapter with the holder, or removes both.
template <typename Handler, typename Callback>
void InstallHook(TQDBEngineInstance* holder, Handler& stored, Handler handler,
                 void (TDataEngine::*set)(void*, Callback), Callback adapter) {
  // The handler is moved first, so the tests below must read `stored`; `handler` may be empty by
  // then. Pointer and adapter are both given or both null.
  stored = std::move(handler);
  (holder->Handle().*set)(stored ? holder : nullptr, stored ? adapter : nullptr);
}

}  // namespace

// The braces give the adapter the setter's own callback type, so that both arguments lead
// InstallHook to the same Callback. The setters below follow the same pattern.
void TQDBEngineInstance::SetOnCryptoInit(TCryptoInitEvent handler) {
  InstallHook(this, onCryptoInit_, std::move(handler), &TDataEngine::SetCryptoInitCallback,
              pCryptoInitCallback{CryptoInitAdapter});
}

void TQDBEngineInstance::SetOnEncryptBlock(TCryptoBlockEvent handler) {
  InstallHook(this, onEncryptBlock_, std::move(handler), &TDataEngine::SetEncryptBlockCallback,
              pEncryptBlockCallback{EncryptBlockAdapter});
}

// Independent of SetOnEncryptBlock: setting or clearing one leaves the other installed as it was.
void TQDBEngineInstance::SetOnDecryptBlock(TCryptoBlockEvent handler) {
  InstallHook(this, onDecryptBlock_, std::move(handler), &TDataEngine::SetDecryptBlockCallback,
              pDecryptBlockCallback{DecryptBlockAdapter});
}

void TQDBEngineInstance::SetOnCryptoReset(TCryptoResetEvent handler) {
  InstallHook(this, onCryptoReset_, std::move(handler), &TDataEngine::SetCryptoResetCallback,
              pCryptoResetCallback{CryptoResetAdapter});
}

void TQDBEngineInstance::SetOnCompress(TCompressEvent handler) {
  InstallHook(this, onCompress_, std::move(handler), &TDataEngine::SetCompressCallback,
              pCompressCallback{CompressAdapter});
}

void TQDBEngineInstance::SetOnDecompress(TDecompressEvent handler) {
  InstallHook(this, onDecompress_, std::move(handler), &TDataEngine::SetDecompressCallback,
              pDecompressCallback{DecompressAdapter});
}

void TQDBEngineInstance::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
  InstallHook(this, onTextIndexFilter_, std::move(handler),
              &TDataEngine::SetTextIndexFilterCallback,
              pTextIndexFilterCallback{TextIndexFilterAdapter});
}

void TQDBEngineInstance::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
  InstallHook(this, onTextIndexTokenFilter_, std::move(handler),
              &TDataEngine::SetTextIndexTokenFilterCallback,
              pTextIndexTokenFilterCallback{TextIndexTokenFilterAdapter});
}

void TQDBEngineInstance::SetOnCustomFunction(TCustomFunctionEvent handler) {
  InstallHook(this, onCustomFunction_, std::move(handler), &TDataEngine::SetCustomFunctionCallback,
              pFunctionCallback{CustomFunctionAdapter});
}

// Going through the setters drops the stored handler and the engine's callback together. The
// engine must still exist at this point, and a newly added hook needs its line here too.
void TQDBEngineInstance::ClearHooks() {
  SetOnCryptoInit(nullptr);
  SetOnEncryptBlock(nullptr);
  SetOnDecryptBlock(nullptr);
  SetOnCryptoReset(nullptr);
  SetOnCompress(nullptr);
  SetOnDecompress(nullptr);
  SetOnTextIndexFilter(nullptr);
  SetOnTextIndexTokenFilter(nullptr);
  SetOnCustomFunction(nullptr);
}

}  // namespace qdb
