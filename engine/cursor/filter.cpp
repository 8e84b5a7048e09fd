// One filter: its life, its record-level upkeep and the building of its bitmap from a tree, the
// served parts as key ranges of indexes, the rest record by record.
#include "engine/cursor/filter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <utility>
#include <vector>

#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/null_test_filter.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

bool IsComparisonOperator(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

}  // namespace

TIndexPosRestore::TIndexPosRestore(TDataCursor& Cursor)
    : FCursor(Cursor), FPos(Cursor.IndexPos()) {}

TIndexPosRestore::~TIndexPosRestore() {
  try {
    FCursor.SetCurrentIndex(FPos);
  } catch (...) {
    // The former index's descriptor loaded before; a failure now is met by the next use.
  }
}

TFilter::TFilter(TDataCursor& Owner, TFilterSource& Source, TExpTokenPtr PreparedTree,
                 const TFilterOptions& Options)
    : FDataCursor(Owner),
      FUseExistingBitmaps(Options.UseExisting),
      FCalculateCosts(Options.CalculateCosts) {
  if (Source.Callback != nullptr) {
    FIsCallbackFilter = true;
    FCallbackFunction = Source.Callback;
    FClientData = Source.ClientData;
    return;
  }
  FFilterExpr = Source.Text.value_or("");
  FOwnedTokens = PreparedTree ? std::move(PreparedTree) : std::move(Source.OwnedTree);
  FFilterTokens = FOwnedTokens ? FOwnedTokens.get() : Source.LinkedTree;
  // A remote cursor's filter is analysed by the server, which answers its level.
  if (Owner.IsRemote()) return;
  FOptimizeLevel = Owner.GetExpressionOptimizeLevel(*FFilterTokens, Options.CalculateCosts);
  FRewritten = Owner.RewriteExpression(*FFilterTokens, Options.CalculateCosts);
  if (FRewritten)
    FOptimizeLevel = Owner.GetExpressionOptimizeLevel(*FFilterTokens, Options.CalculateCosts);
}

TFilter::~TFilter() {
  FDataCursor.FFilterHandles.RemoveObject(this, false);
  // A bitmap that holds just the records of its last seek (the reads since may have asked the
  // filter again, which leaves their bits as they were) is cleared by them when it is taken again.
  TDataBitmap& spare = FDataCursor.FSpareFilterBitmap;
  const auto listed = [this] {
    return FFilterBitmap.TotalBitsSet() == static_cast<int32_t>(FSeekRecords.size()) &&
           std::all_of(FSeekRecords.begin(), FSeekRecords.end(),
                       [this](int32_t record) { return FFilterBitmap.BitSet(record); });
  };
  if (FFilterBitmap.BitCount() > spare.BitCount() && listed()) {
    std::swap(spare, FFilterBitmap);
    std::swap(FDataCursor.FSpareFilterRecords, FSeekRecords);
  }
}

void TFilter::TakeSpareBitmap(int32_t Used) {
  TDataBitmap& spare = FDataCursor.FSpareFilterBitmap;
  if (FFilterBitmap.BitCount() != 0 || spare.BitCount() != Used) return;
  for (const int32_t record : FDataCursor.FSpareFilterRecords)
    if (record <= spare.BitCount()) spare.ClearBit(record);
  FDataCursor.FSpareFilterRecords.clear();
  if (spare.TotalBitsSet() != 0) {
    spare = TDataBitmap{};
    return;
  }
  std::swap(spare, FFilterBitmap);
}

void TFilter::Update(TExpOperator UpperOperator) {
  FSeekCurrent = false;
  ForgetDirectTest();
  if (FFilterTokens == nullptr) {
    FOptimizeLevel = olNone;
    FDataCursor.EvaluateFilterRecords(FFilterBitmap, Test(), UpperOperator);
    return;
  }
  BuildBitmap(FFilterBitmap, *FFilterTokens, UpperOperator);
}

bool TFilter::SeekShape(TExpToken*& Equality, TExpToken*& Rest) const {
  Equality = FFilterTokens;
  Rest = nullptr;
  if (Equality == nullptr) return false;
  // An equality ANDed with a condition no index serves: the equal keys' records are the
  // candidates the condition is read on, as BuildBitmap does it.
  if (Equality->TokenType == etBINARY && Equality->TokenOperator == eoAND) {
    if (Equality->OptimizeLevel == olNone) return false;
    Rest = Equality->Right();
    Equality = Equality->Left();
    if (Rest == nullptr || Rest->OptimizeLevel != olNone || !HasFieldReference(Rest)) return false;
  }
  // A text comparison of a prefix (PartialLength) may need its records read: left to Update.
  const bool comparison =
      Equality != nullptr && (Equality->TokenType == etBINARY ||
                              (Equality->TokenType == etCOMPARE && Equality->PartialLength == 0));
  return comparison && Equality->TokenOperator == eoEQ && Equality->OptimizeLevel != olNone &&
         Equality->Left() != nullptr && Equality->Left()->TokenType == etFIELD;
}

bool TFilter::EqualKeysMemoValue(const TExpToken& Constant, uint16_t FieldNum, int32_t Used,
                                 uint64_t& Value) const {
  // A table of a few records: the memo holds at most one entry a record.
  constexpr int32_t kMemoRecords = 256;
  if (Used > kMemoRecords || Constant.TokenType != etCONST || Constant.IsNull ||
      Constant.InvalidValue)
    return false;
  const TFieldDefinition* field = FDataCursor.GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr || Constant.DataType != field->DataType || field->DataSize > sizeof Value ||
      Constant.ValueBufferSize() < field->DataSize || !ValuesAreTheirBytes(field->DataType))
    return false;
  Value = 0;
  std::memcpy(&Value, Constant.Value(), field->DataSize);
  return true;
}

bool TFilter::SeekEqualKeys(TExpToken& Equality, std::vector<int32_t>& Found, uint8_t& IndexPos) {
  TDataCursor& cursor = FDataCursor;
  const TExpToken* column = Equality.Left();
  const int32_t used = cursor.PhysicalRecordsUsed();
  uint64_t value = 0;
  if (column == nullptr || column->TokenType != etFIELD || Equality.Right() == nullptr ||
      !EqualKeysMemoValue(*Equality.Right(), column->FieldNumber, used, value)) {
    TIndexPosRestore restore(cursor);
    const uint16_t field = ScanField(Equality, column);
    IndexPos = cursor.IndexPos();
    return field != 0 && cursor.EqualityRecords(Equality.Right(), field, used, Found);
  }
  // The stamp is read under the read operation, which first takes in what another workstation
  // changed. Any change of the index file moves it, an index added or dropped included, so that
  // while it stands the index the equality is answered by stands too.
  TCursorReadOperation operation(cursor);
  const TDataTable& table = *cursor.DataTable();
  TEqualKeysMemo& memo = FEqualKeysMemo;
  const uint16_t field = column->FieldNumber;
  const auto stands = [&] {
    return memo.File == table.IndexFile() && memo.Stamp == table.LastIndexUpdateStamp() &&
           memo.Field == field && memo.Used == used;
  };
  if (!stands()) {
    memo.Records.clear();
    memo.File = table.IndexFile();
    memo.Stamp = table.LastIndexUpdateStamp();
    memo.Field = field;
    memo.Used = used;
  } else if (const auto kept = memo.Records.find(value); kept != memo.Records.end()) {
    IndexPos = memo.IndexPos;
    Found = kept->second;
    operation.Close();
    return true;
  }
  TIndexPosRestore restore(cursor);
  if (ScanField(Equality, column) == 0) {
    IndexPos = cursor.IndexPos();
    return false;
  }
  IndexPos = cursor.IndexPos();
  if (!cursor.EqualityRecords(Equality.Right(), field, used, Found)) return false;
  // A walk that started again after a change found the records as they stand now, under a
  // stamp the memo was not kept for.
  if (stands()) {
    if (!memo.Records.empty() && memo.IndexPos != IndexPos) memo.Records.clear();
    memo.IndexPos = IndexPos;
    memo.Records.emplace(value, Found);
  }
  operation.Close();
  return true;
}

bool TFilter::ProbesAlone() const {
  TExpToken* equality = nullptr;
  TExpToken* rest = nullptr;
  return SeekShape(equality, rest);
}

bool TFilter::ProbesWithRest() const {
  TExpToken* equality = nullptr;
  TExpToken* rest = nullptr;
  return SeekShape(equality, rest) && rest != nullptr;
}

bool TFilter::ProbeEqualKeys(std::vector<int32_t>& Records, uint8_t& IndexPos) {
  TExpToken* equality = nullptr;
  TExpToken* rest = nullptr;
  if (!SeekShape(equality, rest)) return false;
  Records.clear();
  return SeekEqualKeys(*equality, Records, IndexPos);
}

bool TFilter::ProbeValue(std::string& Value) const {
  TExpToken* equality = nullptr;
  TExpToken* rest = nullptr;
  return SeekShape(equality, rest) && EqualityProbeValue(*equality, Value);
}

bool TFilter::EqualityProbeValue(const TExpToken& Equality, std::string& Value) {
  if (Equality.Right() == nullptr) return false;
  const TExpToken& constant = *Equality.Right();
  const std::array<char, 3> head = {static_cast<char>(constant.DataType),
                                    static_cast<char>(constant.IsNull),
                                    static_cast<char>(constant.InvalidValue)};
  if (constant.IsNull || constant.InvalidValue || constant.DataType == 0) {
    Value.assign(head.data(), head.size());
    return true;
  }
  if (constant.DataType == kTypeString) {
    Value.assign(head.data(), head.size());
    Value += constant.ValueAsString();
    return true;
  }
  const int32_t size = constant.DataSize();
  if (size <= 0 || size != Equality.Left()->DataSize() || size > constant.ValueBufferSize())
    return false;
  // Written in place: a join's probe asks this for every outer row.
  Value.resize(head.size() + static_cast<size_t>(size));
  std::memcpy(Value.data(), head.data(), head.size());
  std::memcpy(Value.data() + head.size(), constant.Value(), static_cast<size_t>(size));
  return true;
}

bool TFilter::InListRecords(std::vector<int32_t>& Found) {
  TExpToken* list = FFilterTokens;
  if (list == nullptr || list->OptimizeLevel == olNone) return false;
  TIndexPosRestore restore(FDataCursor);
  const int32_t used = FDataCursor.PhysicalRecordsUsed();
  if (list->TokenType == etEXTBINARY && list->TokenOperator == eoIN) {
    if (list->ArgumentCount() <= 1) return false;
    const uint16_t field = ScanField(*list, list->GetArgumentExpToken(0));
    return field != 0 && ListInValues(*list, field, used, Found);
  }
  // An OR of equalities, each served by an index: the union of their keys' records, as the
  // bitmaps of the branches would OR them. Any other branch leaves the filter to Update.
  std::vector<TExpToken*> pending{list};
  std::vector<int32_t> equal;
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr || node->OptimizeLevel == olNone) return false;
    if (node->TokenType == etBINARY && node->TokenOperator == eoOR) {
      pending.push_back(node->Right());
      pending.push_back(node->Left());
      continue;
    }
    const bool equality =
        node != list && node->TokenOperator == eoEQ &&
        (node->TokenType == etBINARY ||
         (node->TokenType == etCOMPARE && node->PartialLength == 0)) &&
        node->Right() != nullptr && !HasFieldReference(node->Right());
    if (!equality) return false;
    const uint16_t field = ScanField(*node, node->Left());
    if (field == 0 || !FDataCursor.EqualityRecords(node->Right(), field, used, equal))
      return false;
    Found.insert(Found.end(), equal.begin(), equal.end());
  }
  return true;
}

bool TFilter::ListInValues(TExpToken& Token, uint16_t FieldNum, int32_t Limit,
                           std::vector<int32_t>& Found) {
  std::vector<int32_t> equal;
  for (int32_t i = 1; i < Token.ArgumentCount(); ++i) {
    if (!FDataCursor.EqualityRecords(Token.GetArgumentExpToken(i), FieldNum, Limit, equal))
      return false;
    Found.insert(Found.end(), equal.begin(), equal.end());
  }
  return true;
}

bool TFilter::UpdateBySeek() {
  ForgetDirectTest();
  TExpToken* equality = nullptr;
  TExpToken* rest = nullptr;
  TDataCursor& cursor = FDataCursor;
  const int32_t used = cursor.PhysicalRecordsUsed();
  std::vector<int32_t> found;
  if (SeekShape(equality, rest)) {
    uint8_t indexPos = 0;
    if (!SeekEqualKeys(*equality, found, indexPos)) return false;
  } else if (!InListRecords(found)) {
    return false;
  }
  TakeSpareBitmap(used);
  FFilterBitmap.SetBitCount(used);
  for (const int32_t record : FSeekRecords)
    if (record <= FFilterBitmap.BitCount()) FFilterBitmap.ClearBit(record);
  // Bits set since by something else than the last seek: cleared the long way.
  if (FFilterBitmap.TotalBitsSet() != 0) FFilterBitmap.ClearBits();
  for (const int32_t record : found) FFilterBitmap.SetBit(record);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  FSeekRecords = std::move(found);
  FSeekCurrent = false;
  if (rest != nullptr) {
    cursor.EvaluateFilterRecords(FFilterBitmap, {rest, nullptr, nullptr}, eoAND, &FSeekRecords);
    std::erase_if(FSeekRecords, [&](int32_t record) { return !FFilterBitmap.BitSet(record); });
  }
  FSeekCurrent = true;
  return true;
}

bool TFilter::VerifyRecord(int32_t RecordToVerify, const uint8_t* RecordBuffer) {
  FSeekCurrent = false;
  FFilterBitmap.SetBitCount(FDataCursor.PhysicalRecordsUsed());
  if (RecordToVerify < 1 || RecordToVerify > FFilterBitmap.BitCount()) return false;
  FFilterBitmap.SetBit(RecordToVerify);
  TFilterTest test = Test();
  test.Direct = DirectTest();
  return FDataCursor.EvaluateFilterRecord(RecordBuffer, RecordToVerify, test, FFilterBitmap);
}

// A live result asks its filter of every record it hands over: the tree is read once, as a build
// of the bitmap reads it, rather than passed through the evaluator record by record.
const TNullTestFilter* TFilter::DirectTest() {
  if (FDirectTestKnown) return FDirectTest.get();
  FDirectTestKnown = true;
  FDirectTest.reset();
  if (FFilterTokens == nullptr || FCallbackFunction != nullptr) return nullptr;
  auto test =
      std::make_unique<TNullTestFilter>(FDataCursor, FFilterTokens, FDataCursor.FLocaleID, false);
  if (test->Usable()) FDirectTest = std::move(test);
  return FDirectTest.get();
}

void TFilter::DeleteRecord(int32_t RecordDeleted) {
  FSeekCurrent = false;
  if (RecordDeleted >= 1 && RecordDeleted <= FFilterBitmap.BitCount())
    FFilterBitmap.ClearBit(RecordDeleted);
}

// Walked with a stack of its own: AND chains make trees as deep as they are long. A join resets
// its filter for every outer row: the stack starts in a buffer of the frame.
void TFilter::ResetFilterExpression(const uint8_t* RecordBuffer, void* ClientData,
                                    pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
  ForgetDirectTest();
  // A join's usual link, one comparison of a column with the outer value, needs no walk.
  TExpToken* tokens = FFilterTokens;
  if (tokens != nullptr && tokens->TokenType == etBINARY &&
      IsComparisonOperator(tokens->TokenOperator) && tokens->Left() != nullptr &&
      tokens->Left()->TokenType == etFIELD && tokens->Right() != nullptr &&
      tokens->Right()->TokenType == etCONST) {
    TExpToken& constant = *tokens->Right();
    if (constant.ParamExpToken != nullptr)
      EvaluateIntoConstant(constant, constant, *constant.ParamExpToken,
                           const_cast<uint8_t*>(RecordBuffer), ClientData, FieldCallback,
                           LocaleID);
    return;
  }
  std::array<std::byte, 32 * sizeof(TExpToken*)> frame;
  std::pmr::monotonic_buffer_resource arena(frame.data(), frame.size());
  std::pmr::vector<TExpToken*> pending(&arena);
  if (FFilterTokens != nullptr) pending.push_back(FFilterTokens);
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    switch (token->TokenType) {
      case etUNARY:
        pending.push_back(token->Left());
        break;
      case etBINARY:
        pending.push_back(token->Left());
        pending.push_back(token->Right());
        break;
      case etEXTBINARY:
      case etFUNC:
        for (int32_t i = 0; i < token->ArgumentCount(); ++i)
          pending.push_back(token->GetArgumentExpToken(i));
        break;
      case etCONST:
        if (token->ParamExpToken != nullptr)
          EvaluateIntoConstant(*token, *token, *token->ParamExpToken,
                               const_cast<uint8_t*>(RecordBuffer), ClientData, FieldCallback,
                               LocaleID);
        break;
      default:
        break;
    }
    while (!pending.empty() && pending.back() == nullptr) pending.pop_back();
  }
}

// ---- bitmaps of trees ----

void TFilter::BuildBitmap(TDataBitmap& Bitmap, TExpToken& Token, TExpOperator UpperOperator) {
  if (Bitmap.BitCount() == 0) return;
  TDataCursor& cursor = FDataCursor;
  if (!HasFieldReference(&Token)) {
    EvaluateExpression(Token, nullptr, &cursor, TDataCursor::GetFilterFieldValue,
                       cursor.LocaleID());
    const bool passes = !Token.IsNull && LoadValue<uint16_t>(Token.Value()) != 0;
    if (!passes) {
      Bitmap.ClearBits();
    } else if (UpperOperator != eoAND) {
      Bitmap.SetBits();
      cursor.ClearDeletedBits(Bitmap);
    }
    return;
  }
  const TFilterTest test{&Token, nullptr, nullptr};
  const bool like = Token.TokenType == etEXTBINARY &&
                    (Token.TokenOperator == eoLIKE || Token.TokenOperator == eoNOTLIKE);
  // Whatever no index serves, and shapes the scans below do not know, is read record by record.
  if (Token.OptimizeLevel == olNone || like) {
    cursor.EvaluateFilterRecords(Bitmap, test, UpperOperator);
    return;
  }
  TIndexPosRestore restore(cursor);
  const TExpOperator op = Token.TokenOperator;
  if (Token.TokenType == etUNARY && (op == eoNOT || op == eoMINUS || op == eoPLUS)) {
    TDataBitmap operand;
    operand.Assign(Bitmap);
    BuildBitmap(operand, *Token.Left(), op);
    Bitmap.Assign(operand);
    if (op == eoNOT) {
      Bitmap.NotBits();
      cursor.ClearDeletedBits(Bitmap);
    }
    return;
  }
  if (Token.TokenType == etBINARY && op == eoAND) {
    if (IntersectionScan(Bitmap, Token)) return;
    TDataBitmap left;
    left.Assign(Bitmap);
    BuildBitmap(left, *Token.Left(), eoAND);
    left.AndBits(Bitmap);
    TDataBitmap right;
    right.Assign(left);
    BuildBitmap(right, *Token.Right(), eoAND);
    right.AndBits(left);
    Bitmap.Assign(right);
    return;
  }
  if (Token.TokenType == etBINARY && op == eoOR) {
    TDataBitmap left;
    left.Assign(Bitmap);
    BuildBitmap(left, *Token.Left(), eoOR);
    TDataBitmap right;
    right.Assign(left);
    right.SetBits();
    BuildBitmap(right, *Token.Right(), eoOR);
    right.OrBits(left);
    Bitmap.Assign(right);
    return;
  }
  bool served = false;
  if (const TExpToken* search = cursor.TextSearchCondition(Token)) {
    const TExpToken& field = *search->GetArgumentExpToken(1);
    cursor.TextSearchScan(Bitmap, field.FieldNumber, field.FieldName,
                          search->GetArgumentExpToken(0)->ValueAsString(), &Token);
    served = true;
  } else if ((Token.TokenType == etBINARY || Token.TokenType == etCOMPARE) &&
             IsComparisonOperator(op)) {
    const uint16_t field = ScanField(Token, Token.Left());
    const int32_t partial = Token.TokenType == etCOMPARE ? Token.PartialLength : 0;
    served = field != 0 && cursor.ComparisonScan(Bitmap, op, partial, Token.Right(), field, &Token);
  } else if (Token.TokenType == etEXTBINARY && (op == eoIN || op == eoNOTIN)) {
    const uint16_t field = ScanField(Token, Token.GetArgumentExpToken(0));
    served = field != 0 && InScan(Bitmap, Token, field);
  } else if (Token.TokenType == etEXTBINARY && (op == eoBETWEEN || op == eoNOTBETWEEN)) {
    const uint16_t field = ScanField(Token, Token.GetArgumentExpToken(0));
    served = field != 0 && cursor.BetweenScan(Bitmap, op, Token.GetArgumentExpToken(1),
                                              Token.GetArgumentExpToken(2), field);
  }
  // An index that went since the analysis, or a constant no key can hold: read the records.
  if (!served) cursor.EvaluateFilterRecords(Bitmap, test, UpperOperator);
}

namespace {

// A comparison of a field with a constant, ordered or equal, case not ignored.
bool IsPlainComparison(const TExpToken* Token) {
  return Token != nullptr && Token->TokenType == etBINARY &&
         IsComparisonOperator(Token->TokenOperator) && Token->TokenOperator != eoNE &&
         !Token->CaseInsensitive && Token->Left() != nullptr &&
         Token->Left()->TokenType == etFIELD && Token->Right() != nullptr &&
         !HasFieldReference(Token->Right());
}

}  // namespace

bool TFilter::IntersectionScan(TDataBitmap& Bitmap, TExpToken& Token) {
  TExpToken* served = Token.Left();
  TExpToken* demoted = Token.Right();
  if (!IsPlainComparison(served) || !IsPlainComparison(demoted)) return false;
  // Two served sides are two scans of the same index: their keys' intersection is the range
  // both select, whatever the type.
  const bool bothServed = served->OptimizeLevel != olNone && demoted->OptimizeLevel != olNone;
  if (served->OptimizeLevel == olNone) std::swap(served, demoted);
  if (served->OptimizeLevel == olNone ||
      served->Left()->FieldNumber != demoted->Left()->FieldNumber)
    return false;
  TDataCursor& cursor = FDataCursor;
  const TFieldDefinition* definition =
      cursor.GetPhysicalFieldDefinition(served->Left()->FieldNumber);
  // Keys that order as their values: a range of keys selects just the records a comparison of
  // their values would.
  if (definition == nullptr || (!bothServed && !ValuesAreTheirBytes(definition->DataType)))
    return false;
  TIndexPosRestore restore(cursor);
  const uint16_t field = ScanField(*served, served->Left());
  if (field == 0) return false;
  TDataBitmap result;
  result.SetBitCount(Bitmap.BitCount());
  if (!cursor.RangeIntersectionScan(result, served->TokenOperator, served->Right(),
                                    demoted->TokenOperator, demoted->Right(), field))
    return false;
  Bitmap.AndBits(result);
  return true;
}

uint16_t TFilter::ScanField(const TExpToken& Token, const TExpToken* Operand) {
  if (Operand == nullptr) return 0;
  const TExpToken* field = Operand;
  bool caseInsensitive = Token.CaseInsensitive;
  if (Operand->IsCaseFunctionOfField()) {
    field = Operand->GetArgumentExpToken(0);
    caseInsensitive = true;
  }
  if (field->TokenType != etFIELD) return 0;
  return FDataCursor.ChangeToIndexForFields(field->FieldNumber, caseInsensitive, false)
             ? field->FieldNumber
             : 0;
}

bool TFilter::InScan(TDataBitmap& Bitmap, TExpToken& Token, uint16_t FieldNum) {
  if (Token.ArgumentCount() <= 1) return true;
  if (Token.TokenOperator == eoIN) return InListScan(Bitmap, Token, FieldNum);
  TDataBitmap result;
  for (int32_t i = 1; i < Token.ArgumentCount(); ++i) {
    TDataBitmap work;
    work.Assign(Bitmap);
    if (!FDataCursor.ComparisonScan(work, eoNE, 0, Token.GetArgumentExpToken(i), FieldNum))
      return false;
    if (i == 1) {
      result.Assign(work);
    } else {
      result.AndBits(work);
    }
  }
  Bitmap.Assign(result);
  return true;
}

bool TFilter::InListScan(TDataBitmap& Bitmap, TExpToken& Token, uint16_t FieldNum) {
  // Every value's keys are listed before the bitmap is touched, so that a value no key can hold
  // leaves it as it was; the few records of an equality then cost a bit each, where a scan per
  // value would copy and merge a bitmap the size of the table.
  std::vector<int32_t> hits;
  if (!ListInValues(Token, FieldNum, Bitmap.BitCount(), hits)) return false;
  Bitmap.ClearBits();
  for (const int32_t record : hits) Bitmap.SetBit(record);
  // The filter is this list alone: its records are kept as an equality's are (SeekRecords), so
  // that the cursor's visible set and count follow them rather than the table's bitmaps.
  if (&Token == FFilterTokens && &Bitmap == &FFilterBitmap) {
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    FSeekRecords = std::move(hits);
    FSeekCurrent = true;
  }
  return true;
}

}  // namespace qdb
