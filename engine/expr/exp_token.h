// One node of an expression tree, and the enumerations that classify it.
//
// Every expression the engine handles (a cursor filter, a WHERE or HAVING condition, a select-list
// column, an UPDATE value, a join condition) is a tree of TExpToken nodes: the parser builds it,
// the verifier types it, the optimisers annotate it and the evaluator computes it. The ordinals of
// TExpTokenType and TExpOperator travel in packed trees exchanged with a server, so their order
// never changes.
//
// Ownership: a node owns its left and right operands and every node of its argument list; the
// parent link (UpperExpToken), ParamExpToken, DataSource and SourceObject are references only.
// Destroying a node destroys its whole subtree, without recursing however deep the tree is.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/sql_type_text.h"
#include "engine/expr/value_buffer.h"

namespace qdb {

struct TFunctionDefinition;
class TExpressionContext;
class TExpressionDataSource;

// Node kinds.
enum TExpTokenType : uint8_t {
  etNULL = 0,       // not yet classified
  etUNARY = 1,      // operand in LeftExpToken
  etBINARY = 2,     // operands in LeftExpToken and RightExpToken
  etCOMPARE = 3,    // a comparison prepared for partial or case-insensitive string matching
  etEXTBINARY = 4,  // LIKE, IN, BETWEEN and their NOT forms: operands in the argument list
  etFIELD = 5,      // column reference, "*", or the column of a sub-select
  etCONST = 6,      // constant, NULL, TRUE/FALSE, or parameter placeholder
  etTUPLE = 7,      // reserved
  etFUNC = 8,       // function, aggregate, CAST, EXTRACT, CASE parts, custom function
};

// A set of node kinds (the kinds a verifier message names as expected).
using TExpTokenTypeSet = std::bitset<9>;

// Operators and functions. The comment on each line gives the ordinal of its first name.
// clang-format off
enum TExpOperator : uint8_t {
  eoNOTDEFINED, eoISBLANK, eoNOTBLANK,                                            // 0
  eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE,                                             // 3
  eoNOT, eoAND, eoOR,                                                             // 9
  eoTUPLE, eoFIELD, eoCONST,                                                      // 12
  eoMINUS, eoPLUS, eoADD, eoSUB, eoMUL, eoDIV,                                    // 15
  eoSUM, eoRUNSUM, eoCOUNT, eoMIN, eoMAX, eoAVG, eoSTDDEV,                        // 21
  eoLIKE, eoIN, eoSUBIN, eoUPPER, eoLOWER, eoBETWEEN, eoNOTBETWEEN, eoNOTLIKE,    // 28
  eoNOTIN, eoNOTSUBIN,                                                            // 36
  eoSUBSTRING, eoREPLACE, eoPOS, eoOCCURS, eoTRIMLEADING, eoTRIMTRAILING,         // 38
  eoTRIMBOTH, eoLENGTH, eoLEFT, eoRIGHT, eoREPEAT, eoCONCAT,                      // 44
  eoCAST,                                                                         // 50
  eoEXTRACTYEAR, eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY, eoEXTRACTDAYOFWEEK, // 51
  eoEXTRACTDAYOFYEAR, eoEXTRACTHOUR, eoEXTRACTMINUTE, eoEXTRACTSECOND,            // 56
  eoEXTRACTMSECOND,                                                               // 60
  eoMSECSYEARS, eoMSECSDAYS, eoMSECSHOURS, eoMSECSMINS, eoMSECSSECS, eoMSECSMSECS,// 61
  eoIF, eoCOALESCE, eoIFNULL,                                                     // 67
  eoABS, eoROUND, eoMOD, eoACOS, eoASIN, eoATAN, eoATAN2, eoCEILING, eoCOS,       // 70
  eoCOT, eoDEGREES, eoEXP, eoFLOOR, eoLOG, eoLOG10, eoPI, eoPOWER, eoRADIANS,     // 79
  eoRAND, eoSIGN, eoSIN, eoSQRT, eoTAN, eoTRUNCATE,                               // 88
  eoTEXTSEARCH, eoTEXTOCCURS,                                                     // 94
  eoLASTAUTOINC, eoIDENTCURRENT, eoCUSTOMFUNC,                                    // 96
  eoCURDATE, eoCURTIME, eoCURTIMESTAMP, eoCURGUID,                                // 99
  eoSUBEXISTS, eoNOTSUBEXISTS, eoNULLIF, eoCASE, eoCASEOPTION, eoCASERESULT,      // 103
  eoLIST,                                                                         // 109
};
// clang-format on
static_assert(eoLIST == 109, "operator ordinals are part of the packed tree format");

// What the grammar allows; a TParseOptions byte has bit n set for modifier n.
enum TParseModifiers : uint8_t {
  pmAllowAggregates = 0,
  pmAllowAllFields = 1,
  pmAllowExtPredicates = 2,
  pmAllowParameters = 3,
  pmAllowSubSelects = 4,
  pmAllowTableQualifier = 5,
};

class TParseOptions {
 public:
  constexpr TParseOptions() = default;
  constexpr TParseOptions(std::initializer_list<TParseModifiers> modifiers) {
    for (TParseModifiers m : modifiers) bits_ |= Bit(m);
  }
  static constexpr TParseOptions FromByte(uint8_t bits) {
    TParseOptions options;
    options.bits_ = bits;
    return options;
  }
  constexpr uint8_t AsByte() const { return bits_; }
  constexpr bool Has(TParseModifiers m) const { return (bits_ & Bit(m)) != 0; }
  constexpr TParseOptions With(TParseModifiers m) const { return FromByte(bits_ | Bit(m)); }
  constexpr TParseOptions Without(TParseModifiers m) const { return FromByte(bits_ & ~Bit(m)); }
  constexpr bool operator==(const TParseOptions&) const = default;

 private:
  static constexpr uint8_t Bit(TParseModifiers m) { return static_cast<uint8_t>(1u << m); }
  uint8_t bits_ = 0;
};

class TExpToken;
using TExpTokenPtr = std::unique_ptr<TExpToken>;

class TExpToken {
 public:
  // Every node starts with a value buffer of this many zero bytes; smaller values never
  // reallocate. The bytes are made when the value is first written (most nodes of a parsed tree
  // are typed and sized long before they hold a value, some never do); until then the buffer
  // reads as zeros.
  static constexpr int32_t kMinValueBufferSize = 1024;

  TExpToken();
  ~TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // Copies this node's own fields from another node: literal, kind, operator, optimiser figures,
  // column, sources, the value buffer and flags, type and size, and the parent link. Line, Column,
  // ParamExpToken, the pack offsets and FunctionDefinition are left as they were. Children are
  // owned, so they are not shared: the copy keeps its own operands and arguments, and a caller
  // that wants the source's children moves them (TakeChildrenFrom) or copies them deeply
  // (CopyExpression).
  void Copy(const TExpToken& source);
  // Moves the operands and arguments of another node to this one, leaving the other childless.
  void TakeChildrenFrom(TExpToken& source);
  // Copies only the value: buffer, IsNull, InvalidValue, DataType, SubType, DataSize, DataDecimals.
  void CopyValue(const TExpToken& source);
  // Node equality used to recognise equal subtrees; links and arguments are not compared.
  bool Compare(const TExpToken& other) const;

  // The value buffer: the node's value in the stored form of its DataType (strings zero-terminated,
  // Booleans 16-bit 0 or 1). It always holds at least DataSize bytes.
  uint8_t* Value() {
    if (bufferPending_) MakeBuffer();
    return value_.data();
  }
  const uint8_t* Value() const { return bufferPending_ ? kPendingValue : value_.data(); }
  int32_t ValueBufferSize() const {
    return bufferPending_ ? kMinValueBufferSize : static_cast<int32_t>(value_.size());
  }
  int32_t DataSize() const { return dataSize_; }
  // Resizes the buffer when the size changes: 1 to 1,024 gives exactly 1,024 bytes, a larger size
  // grows the buffer to at least that and never shrinks it, 0 frees it. New bytes are zero.
  void SetDataSize(int32_t size);
  // The value as text, for String constants (up to the terminating zero).
  std::string ValueAsString() const;
  // Stores a zero-terminated text as the value, setting DataSize to its length + 1.
  void SetValueString(const std::string& text);

  // Arguments: GetArgumentExpToken answers nil past the end; SetArgumentExpToken extends the list
  // with nil slots up to Index + 1 and replaces (frees) what stood in the slot.
  int32_t ArgumentCount() const { return static_cast<int32_t>(ArgumentExpTokens.size()); }
  TExpToken* GetArgumentExpToken(int32_t index) const;
  void SetArgumentExpToken(int32_t index, TExpTokenPtr value);
  void AddArgumentExpToken(TExpTokenPtr value) { ArgumentExpTokens.push_back(std::move(value)); }
  TExpToken* Left() const { return LeftExpToken.get(); }
  TExpToken* Right() const { return RightExpToken.get(); }

  // The parameter view of the value, used when a custom function's arguments are laid out as a
  // record: a String longer than 512 characters travels as a memo BLOB whose 8-byte descriptor
  // holds a 32-bit length and a 32-bit handle of the bytes (see ParamDataHandles).
  uint8_t GetParamDataType() const;
  uint8_t GetParamSubType() const;
  int32_t GetParamDataSize() const;
  // Writes GetParamDataSize bytes to Dest. A descriptor's handle stays valid while this node lives
  // and its buffer is not resized.
  void CopyParamData(uint8_t* dest);

  bool IsCaseFunction() const;
  bool IsCaseFunctionOfField() const;
  bool IsTextSearchFunction() const;

  std::string TokenLiteral;
  TExpTokenType TokenType = etNULL;
  TExpOperator TokenOperator = eoNOTDEFINED;
  TOptimizeLevel OptimizeLevel = olNone;
  int32_t OptimizeCount = 0;
  int64_t OptimizeCost = 0;
  int32_t Level = 0;
  std::string FieldName;
  uint16_t FieldNumber = 0;
  std::string SourceAlias;
  // The source a column was resolved to (expression_sources.h), and the owner context current
  // when the node was made: the query being parsed or the filtering cursor, and for the column of
  // a sub-select the nested query.
  TExpressionDataSource* DataSource = nullptr;
  TExpressionContext* SourceObject = nullptr;
  bool IsNull = false;
  bool InvalidValue = false;
  int32_t PartialLength = 0;
  bool CaseInsensitive = false;
  bool Descending = false;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t DataDecimals = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  TExpToken* UpperExpToken = nullptr;
  TExpTokenPtr LeftExpToken;
  TExpTokenPtr RightExpToken;
  TExpToken* ParamExpToken = nullptr;
  std::vector<TExpTokenPtr> ArgumentExpTokens;
  int32_t LeftPackOffset = 0;
  int32_t RightPackOffset = 0;
  int32_t ArgumentsPackOffset = 0;
  int32_t FPackPos = 0;
  int32_t FUnpackPos = 0;
  const TFunctionDefinition* FunctionDefinition = nullptr;

 private:
  static const uint8_t kPendingValue[kMinValueBufferSize];  // what a pending buffer reads as
  void MakeBuffer();

  TValueBuffer value_;
  // The first kMinValueBufferSize bytes are not made yet (value_ is empty); they read as zeros.
  bool bufferPending_ = true;
  int32_t dataSize_ = 0;
  uint32_t paramHandle_ = 0;  // handle of value_ in ParamDataHandles, 0 while none is taken
};

}  // namespace qdb
