/*
 * Keeps the bytes behind an expression node's value and the links to its children. A value is
 * pending (nothing allocated, reads give zeros), made (value_ holds at least 1,024 bytes) or freed
 * by a size of 0. SetDataSize moves between these states, Value() and CopyParamData make pending
 * bytes on demand, and CopyValue takes over the source's state. Once CopyParamData has taken a
 * parameter handle, code that moves the bytes must update it.
 */
#include "engine/expr/exp_token.h"

#include <algorithm>
#include <cstring>

#include "engine/base/field_definition.h"
#include "engine/expr/expr_names.h"
#include "engine/expr/param_data_handles.h"

namespace qdb {

namespace {

// Strings longer than this travel in parameter records as memo BLOBs.
constexpr int32_t kMaxParamStringLength = 512;

}  // namespace

// Shared by pending nodes for const reads. A pending node's DataSize is at most 1,024, so reading
// that many bytes stays inside it.
const uint8_t TExpToken::kPendingValue[TExpToken::kMinValueBufferSize] = {};

TExpToken::TExpToken() = default;

void TExpToken::MakeBuffer() {
  value_.Resize(kMinValueBufferSize);
  bufferPending_ = false;
  // The handle may date from a buffer since freed, so it has to follow the new bytes.
  if (paramHandle_ != 0) ParamDataHandles::Update(paramHandle_, value_.data());
}

TExpToken::~TExpToken() {
  ParamDataHandles::Release(paramHandle_);
  if (!LeftExpToken && !RightExpToken && ArgumentExpTokens.empty()) return;
  // A tree may be far deeper than the stack (a long chain of ANDs), so the subtree is taken
  // apart here one node at a time: each node is freed after its children were moved out, and
  // its own destructor finds nothing to do.
  std::vector<TExpTokenPtr> pending;
  const auto detachChildren = [&pending](TExpToken& node) {
    if (node.LeftExpToken) pending.push_back(std::move(node.LeftExpToken));
    if (node.RightExpToken) pending.push_back(std::move(node.RightExpToken));
    for (TExpTokenPtr& argument : node.ArgumentExpTokens)
      if (argument) pending.push_back(std::move(argument));
    // Moved-from slots are null but still counted; clearing the list lets the node's destructor
    // return early.
    node.ArgumentExpTokens.clear();
  };
  detachChildren(*this);
  while (!pending.empty()) {
    // Taken out before its children go in, since push_back may reallocate the list.
    TExpTokenPtr node = std::move(pending.back());
    pending.pop_back();
    detachChildren(*node);
  }
}

// On a new node, sizes 10, 3,000, 2,000 and 10 in turn give buffers of 1,024 (pending until
// written), 3,000, 3,000 and 1,024 bytes.
void TExpToken::SetDataSize(int32_t size) {
  if (size == dataSize_) return;
  const uint8_t* before = value_.data();
  if (size <= 0) {
    value_.Resize(0);
    bufferPending_ = false;
  } else if (size <= kMinValueBufferSize) {
    // A freed buffer comes back as the zero bytes of a pending one.
    if (value_.size() == 0)
      bufferPending_ = true;
    else
      value_.Resize(kMinValueBufferSize);
  } else if (value_.size() < static_cast<size_t>(size)) {
    value_.Resize(size);
    bufferPending_ = false;
  }
  dataSize_ = size;
  // A changed address means the bytes moved, and the handle must not keep naming the old ones.
  if (paramHandle_ != 0 && value_.data() != before)
    ParamDataHandles::Update(paramHandle_, value_.data());
}

std::string TExpToken::ValueAsString() const {
  const char* text = reinterpret_cast<const char*>(Value());
  return std::string(text, strnlen(text, ValueBufferSize()));
}

void TExpToken::SetValueString(const std::string& text) {
  // Sizing comes before Value() because it may move the buffer. "abc" gives DataSize 4; DataType
  // and IsNull stay as they were.
  SetDataSize(static_cast<int32_t>(text.size()) + 1);
  uint8_t* value = Value();
  std::memcpy(value, text.data(), text.size());
  value[text.size()] = 0;
}

void TExpToken::CopyValue(const TExpToken& source) {
  const size_t size = source.value_.size();
  bufferPending_ = source.bufferPending_;
  if (source.DataType == kTypeString && size > static_cast<size_t>(kMinValueBufferSize)) {
    // A long text: only the text and its terminator go into fresh zeroed bytes, so a declared size
    // the value never filled is not filled by the copy either.
    const auto* text = reinterpret_cast<const char*>(source.value_.data());
    value_.Resize(0);
    value_.Resize(size);
    // The + 1 takes the terminator, and min stops at the buffer's end when there is none. A
    // 5-character text in 4,000 bytes copies only 6.
    std::memcpy(value_.data(), text, std::min(strnlen(text, size) + 1, size));
  } else {
    value_ = source.value_;
  }
  if (paramHandle_ != 0) ParamDataHandles::Update(paramHandle_, value_.data());
  IsNull = source.IsNull;
  InvalidValue = source.InvalidValue;
  DataType = source.DataType;
  SubType = source.SubType;
  dataSize_ = source.dataSize_;
  DataDecimals = source.DataDecimals;
}

void TExpToken::Copy(const TExpToken& source) {
  if (&source == this) return;
  TokenLiteral = source.TokenLiteral;
  TokenType = source.TokenType;
  TokenOperator = source.TokenOperator;
  OptimizeLevel = source.OptimizeLevel;
  OptimizeCount = source.OptimizeCount;
  OptimizeCost = source.OptimizeCost;
  Level = source.Level;
  FieldName = source.FieldName;
  FieldNumber = source.FieldNumber;
  SourceAlias = source.SourceAlias;
  DataSource = source.DataSource;
  SourceObject = source.SourceObject;
  CopyValue(source);
  PartialLength = source.PartialLength;
  CaseInsensitive = source.CaseInsensitive;
  Descending = source.Descending;
  UpperExpToken = source.UpperExpToken;
}

// The assignments free the children this node had before. The moved children's UpperExpToken is
// not changed here.
void TExpToken::TakeChildrenFrom(TExpToken& source) {
  LeftExpToken = std::move(source.LeftExpToken);
  RightExpToken = std::move(source.RightExpToken);
  ArgumentExpTokens = std::move(source.ArgumentExpTokens);
  source.ArgumentExpTokens.clear();
}

bool TExpToken::Compare(const TExpToken& other) const {
  if (TokenType != other.TokenType || TokenOperator != other.TokenOperator) return false;
  if (!SameName(FieldName, other.FieldName)) return false;
  if (!SameName(SourceAlias, other.SourceAlias)) return false;
  if (PartialLength != other.PartialLength || CaseInsensitive != other.CaseInsensitive ||
      Descending != other.Descending || DataType != other.DataType || SubType != other.SubType ||
      dataSize_ != other.dataSize_ || DataDecimals != other.DataDecimals)
    return false;
  // Only a constant's value is part of what the node means; other nodes' buffers may hold results
  // of an evaluation.
  if (TokenType == etCONST) {
    if (IsNull != other.IsNull) return false;
    // The bytes are compared even for two NULLs: a folded NULL keeps whatever its buffer held.
    if (dataSize_ > 0 && std::memcmp(Value(), other.Value(), dataSize_) != 0)
      return false;
  }
  return true;
}

TExpToken* TExpToken::GetArgumentExpToken(int32_t index) const {
  if (index < 0 || index >= ArgumentCount()) return nullptr;
  return ArgumentExpTokens[index].get();
}

void TExpToken::SetArgumentExpToken(int32_t index, TExpTokenPtr value) {
  if (index < 0) return;
  // Index 2 on an empty list makes three slots, of which 0 and 1 stay null.
  if (index >= ArgumentCount()) ArgumentExpTokens.resize(index + 1);
  ArgumentExpTokens[index] = std::move(value);
}

namespace {

bool IsLongString(const TExpToken& token) {
  // DataSize counts the terminator: 513 means 512 characters and stays a String, 514 travels as a
  // memo.
  return token.DataType == kTypeString && token.DataSize() - 1 > kMaxParamStringLength;
}

}  // namespace

uint8_t TExpToken::GetParamDataType() const {
  return IsLongString(*this) ? static_cast<uint8_t>(kTypeBlob) : DataType;
}

uint8_t TExpToken::GetParamSubType() const {
  return IsLongString(*this) ? static_cast<uint8_t>(kSubTypeMemo) : SubType;
}

// CopyParamData branches on the same condition; if the two differed, it would write more or fewer
// bytes than the size given here.
int32_t TExpToken::GetParamDataSize() const {
  return IsLongString(*this) || DataType == kTypeBlob ? 8 : dataSize_;
}

void TExpToken::CopyParamData(uint8_t* dest) {
  if (!IsLongString(*this) && DataType != kTypeBlob) {
    if (dataSize_ > 0) std::memcpy(dest, Value(), dataSize_);
    return;
  }
  if (bufferPending_) MakeBuffer();
  if (paramHandle_ == 0)
    paramHandle_ = ParamDataHandles::Acquire(value_.data());
  else
    ParamDataHandles::Update(paramHandle_, value_.data());
  // A memo's DataSize counts its terminator, so 101 gives a length of 100. A DataSize of 0 gives
  // -1, which max raises to 0 before the unsigned cast.
  const int32_t length = SubType == kSubTypeMemo ? dataSize_ - 1 : dataSize_;
  WriteParamDescriptor(dest, static_cast<uint32_t>(std::max(length, 0)), paramHandle_);
}

bool TExpToken::IsCaseFunction() const {
  return TokenType == etFUNC && (TokenOperator == eoUPPER || TokenOperator == eoLOWER);
}

// True for UPPER(Name), false when the argument is itself an expression or its slot is null.
bool TExpToken::IsCaseFunctionOfField() const {
  if (!IsCaseFunction() || ArgumentCount() != 1) return false;
  const TExpToken* argument = GetArgumentExpToken(0);
  return argument != nullptr && argument->TokenType == etFIELD;
}

bool TExpToken::IsTextSearchFunction() const {
  return TokenType == etFUNC && TokenOperator == eoTEXTSEARCH;
}

}  // namespace qdb
