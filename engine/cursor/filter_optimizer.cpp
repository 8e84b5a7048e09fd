// The filter optimiser: how far indexes serve each token of a filter tree (olNone, olPartial,
// olFull), the number of records it is expected to match and what that costs in bytes read, and
// the reordering of AND chains that puts the cheapest condition first, so that the others are
// evaluated only on its records.
//
// The figures describe the table when the filter was made; they only order the work and never
// decide a result. Trees deeper than the analysis goes are evaluated record by record there.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"

namespace qdb {

namespace {

// Nested ANDs, ORs and NOTs analysed; deeper parts count as unserved.
constexpr int kMaxAnalysisDepth = 256;

// Relies on the comparison operators being declared side by side, from eoEQ to eoLE: an operator
// inserted between them would be taken as a comparison here.
bool IsComparisonOperator(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

bool IsAnd(const TExpToken& token) {
  return token.TokenType == etBINARY && token.TokenOperator == eoAND;
}

// The field a condition is about: a field, or UPPER/LOWER of one when the condition ignores case.
const TExpToken* ConditionField(const TExpToken* operand, bool caseInsensitive,
                                bool& viaCaseFunction) {
  viaCaseFunction = false;
  if (operand == nullptr) return nullptr;
  if (operand->TokenType == etFIELD) return operand;
  // A case function over the field is accepted only when the condition ignores case. Otherwise the
  // null returned below leaves the condition unserved.
  if (caseInsensitive && operand->IsCaseFunctionOfField()) {
    viaCaseFunction = true;
    return operand->GetArgumentExpToken(0);
  }
  return nullptr;
}

bool IsConstant(const TExpToken* token) {
  return token != nullptr && token->TokenType == etCONST;
}

}  // namespace

// For AND, one served side is enough to narrow the records, so full with none gives partial, and
// the rest is checked on the records found.
TOptimizeLevel TDataCursor::EvaluateAndOptimizeLevels(TOptimizeLevel Left, TOptimizeLevel Right) {
  if (Left == olFull && Right == olFull) return olFull;
  if (Left == olNone && Right == olNone) return olNone;
  return olPartial;
}

// For OR, an unserved side may match any record, so full with none gives none, where AND would
// give partial.
TOptimizeLevel TDataCursor::EvaluateOrOptimizeLevels(TOptimizeLevel Left, TOptimizeLevel Right) {
  if (Left == olFull && Right == olFull) return olFull;
  if (Left != olNone && Right != olNone) return olPartial;
  return olNone;
}

// The keys' bytes plus a share on top, cut to whole bytes. With a key size of 12 and 4 records
// that is 48 bytes, plus 14 (0.3) or 19 (0.4), so 62 or 67. FKeySize and the compression type are
// the cursor's own state, so the wanted index must be current before the call.
int64_t TDataCursor::IndexCost(int32_t Count) const {
  const int64_t bytes = static_cast<int64_t>(FKeySize) * Count;
  const long double share = FKeyCompressionType != 0 ? 0.3L : 0.4L;
  return bytes + static_cast<int64_t>(std::trunc(static_cast<long double>(bytes) * share));
}

// Makes current the index with the smallest key among those whose first key field is FieldNum. On
// false the current index is left as it was; on true it stays switched, so a caller that needs the
// old one must restore it.
bool TDataCursor::ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  const bool text = field != nullptr && field->DataType == kTypeString;
  int32_t best = -1;
  uint16_t bestSize = 0;
  // Asked again for every probe of a join: the count and the index file are taken once.
  const int32_t count = IndexCount();
  TIndexFile* file = FDataTable != nullptr ? FDataTable->IndexFile() : nullptr;
  for (int32_t pos = 0; file != nullptr && pos <= count && pos < kIndexSlotCount; ++pos) {
    const TIndexDefinition* definition = file->GetIndexDefinition(static_cast<uint8_t>(pos));
    if (definition == nullptr || definition->KeyFieldCount == 0 ||
        definition->KeyFields[0] != FieldNum)
      continue;
    // Only string fields are held to the index's case rule, and AnyIndex waives it for them too.
    if (!AnyIndex && text && definition->KeyCaseInsensitive != IsCaseInsensitive) continue;
    // The strict comparison keeps the lowest position when two indexes have equal key sizes.
    if (best < 0 || definition->KeySize < bestSize) {
      best = pos;
      bestSize = definition->KeySize;
    }
  }
  if (best < 0) return false;
  SetCurrentIndex(static_cast<uint8_t>(best));
  return true;
}

TFieldIndexing TDataCursor::FieldIndexing(uint16_t FieldNum) const {
  TFieldIndexing found = TFieldIndexing::None;
  for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
    const TIndexDefinition* definition = GetIndexDefinition(static_cast<uint8_t>(pos));
    if (definition == nullptr || definition->KeyFieldCount == 0 ||
        definition->KeyFields[0] != FieldNum)
      continue;
    // A unique index over several fields does not count as OneKey, since one value of its first
    // field can still occur in many keys.
    if (definition->KeyUnique && definition->KeyFieldCount == 1) return TFieldIndexing::OneKey;
    found = TFieldIndexing::Keys;
  }
  return found;
}

TOptimizeLevel TDataCursor::GetExpressionOptimizeLevel(TExpToken& Token, bool CalculateCosts) {
  return AnalyseToken(Token, CalculateCosts, 0);
}

// Without CalculateCosts the token's count and cost keep whatever they held before, so they must
// not be read after a levels-only pass.
void TDataCursor::SetTokenFigures(TExpToken& T, TOptimizeLevel Level, int32_t Count, int64_t Cost,
                                  bool CalculateCosts) {
  T.OptimizeLevel = Level;
  if (!CalculateCosts) return;
  T.OptimizeCount = Count;
  T.OptimizeCost = Cost;
}

TOptimizeLevel TDataCursor::AnalyseToken(TExpToken& T, bool CalculateCosts, int Depth) {
  const int32_t used = PhysicalRecordsUsed();
  const int64_t recordSize = PhysicalRecordSize();
  // A token without fields has one value for the whole table, so it needs no index and counts as
  // full, though its figures are still those of reading all records.
  if (!HasFieldReference(&T)) {
    SetTokenFigures(T, olFull, used, recordSize * used, CalculateCosts);
    return olFull;
  }
  // The figures of a full read are stored first, so each early return of olNone further on leaves
  // the token with valid ones.
  SetTokenFigures(T, olNone, used, recordSize * used, CalculateCosts);
  if (Depth >= kMaxAnalysisDepth) return olNone;
  // The analysis below switches indexes. Each nested token has its own restore, so the operands of
  // an AND or OR do not disturb each other or the caller.
  TIndexPosRestore restore(*this);
  return AnalyseServed(T, CalculateCosts, Depth);
}

TOptimizeLevel TDataCursor::AnalyseServed(TExpToken& T, bool CalculateCosts, int Depth) {
  const int64_t recordSize = PhysicalRecordSize();
  const TExpOperator op = T.TokenOperator;
  // An indexed condition: the count from the key statistics and the index's cost. The count
  // walks the index, so it is taken only when the figures are wanted: the level never depends
  // on it.
  auto indexed = [&](TOptimizeLevel level, bool readsRecords, const auto& countKeys) {
    if (!CalculateCosts) {
      T.OptimizeLevel = level;
      return level;
    }
    // The count is taken before IndexCost reads the cursor's key size. When records must be read
    // as well, 50 matches of 200 bytes add 10000 to the cost.
    const int32_t count = countKeys();
    const int64_t cost = IndexCost(count) + (readsRecords ? recordSize * count : 0);
    SetTokenFigures(T, level, count, cost, true);
    return level;
  };
  if (T.TokenType == etUNARY && op == eoNOT) {
    TExpToken& operand = *T.Left();
    // NOT never rises above partial, even over a fully served operand. Its cost adds the reading
    // of the operand's records, and its count is the operand's, not the complement.
    if (AnalyseToken(operand, CalculateCosts, Depth + 1) == olNone) return olNone;
    SetTokenFigures(T, olPartial, operand.OptimizeCount,
                    operand.OptimizeCost + recordSize * operand.OptimizeCount, CalculateCosts);
    return olPartial;
  }
  if (T.TokenType == etUNARY && (op == eoMINUS || op == eoPLUS)) {
    TExpToken& operand = *T.Left();
    const TOptimizeLevel level = AnalyseToken(operand, CalculateCosts, Depth + 1);
    SetTokenFigures(T, level, operand.OptimizeCount, operand.OptimizeCost, CalculateCosts);
    return level;
  }
  if (T.TokenType == etBINARY && (op == eoAND || op == eoOR))
    return AnalyseAndOr(T, CalculateCosts, Depth);
  if (const TExpToken* search = TextSearchCondition(T)) {
    const TExpToken& field = *search->GetArgumentExpToken(1);
    return indexed(olFull, false, [&] {
      return GetTextSearchOptimizationCount(field.FieldNumber, field.FieldName,
                                            search->GetArgumentExpToken(0)->ValueAsString());
    });
  }
  const bool compare = T.TokenType == etCOMPARE;
  if ((T.TokenType == etBINARY || compare) && IsComparisonOperator(op)) {
    bool viaFunction = false;
    const TExpToken* field = ConditionField(T.Left(), T.CaseInsensitive, viaFunction);
    // Only a field on the left with a constant on the right is served: a constant written first,
    // as in 5 < field, stays unserved.
    if (field == nullptr || !IsConstant(T.Right())) return olNone;
    // A plain comparison uses a case-sensitive index, a compare token one of its own kind.
    const bool caseInsensitive = viaFunction || (compare && T.CaseInsensitive);
    if (!ChangeToIndexForFields(field->FieldNumber, caseInsensitive, false) ||
        !KeyServes(*field, T.Right(), op))
      return olNone;
    const int32_t partial = compare ? T.PartialLength : 0;
    const auto count = [&] { return GetOptimizationCount(op, *field, T.Right(), partial); };
    // Not-equal on a partial length cannot be settled from keys alone, so it is partial and its
    // cost includes reading the records.
    if (compare && op == eoNE && partial != 0) return indexed(olPartial, true, count);
    return indexed(olFull, false, count);
  }
  const bool in = op == eoIN || op == eoNOTIN;
  const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
  if (T.TokenType == etEXTBINARY && (in || between)) {
    bool viaFunction = false;
    const TExpToken* field =
        ConditionField(T.GetArgumentExpToken(0), T.CaseInsensitive, viaFunction);
    // Argument 0 is the field and the rest are values: BETWEEN needs exactly two, IN at least one.
    // The index is switched last, once the shape is known to fit.
    if (field == nullptr || (between && T.ArgumentCount() != 3) || T.ArgumentCount() < 2 ||
        !ChangeToIndexForFields(field->FieldNumber, viaFunction, false))
      return olNone;
    // One value that keys cannot serve makes the whole list unserved.
    for (int32_t i = 1; i < T.ArgumentCount(); ++i) {
      const TExpToken* value = T.GetArgumentExpToken(i);
      if (!IsConstant(value) || !KeyServes(*field, value, in ? (op == eoIN ? eoEQ : eoNE) : op))
        return olNone;
    }
    return indexed(olFull, false, [&] {
      // IN adds up the counts of its values, so a value listed twice counts twice. The sum is kept
      // in 64 bits and capped at INT32_MAX.
      int64_t count = 0;
      if (in) {
        for (int32_t i = 1; i < T.ArgumentCount(); ++i)
          count +=
              GetOptimizationCount(op == eoIN ? eoEQ : eoNE, *field, T.GetArgumentExpToken(i), 0);
      } else {
        // BETWEEN takes the smaller one-sided count as an upper bound: if 300 records lie at or
        // above the low value and 800 at or below the high one, the estimate is 300.
        count = std::min(GetOptimizationCount(eoGE, *field, T.GetArgumentExpToken(1), 0),
                         GetOptimizationCount(eoLE, *field, T.GetArgumentExpToken(2), 0));
      }
      return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    });
  }
  return olNone;
}

// Whether the scans answer a comparison of the field with this constant from keys.
bool TDataCursor::KeyServes(const TExpToken& Field, const TExpToken* Constant, TExpOperator Op) {
  const TFieldDefinition* definition = GetPhysicalFieldDefinition(Field.FieldNumber);
  TKeyBuffer key;  // ConstantKey clears what it uses of it
  bool isNull = false;
  if (definition == nullptr || !ConstantKey(*definition, Constant, key.data(), isNull))
    return false;
  // Only null constants are restricted further: no BETWEEN form takes them, and on string fields
  // they are served for equal and not-equal alone.
  if (!isNull) return true;
  if (Op == eoBETWEEN || Op == eoNOTBETWEEN) return false;
  return definition->DataType != kTypeString || Op == eoEQ || Op == eoNE;
}

TOptimizeLevel TDataCursor::AnalyseAndOr(TExpToken& T, bool CalculateCosts, int Depth) {
  TExpToken& left = *T.Left();
  TExpToken& right = *T.Right();
  // Both sides are analysed even when the first is unserved, because the reordering later reads
  // the level and cost of each operand.
  const TOptimizeLevel leftLevel = AnalyseToken(left, CalculateCosts, Depth + 1);
  const TOptimizeLevel rightLevel = AnalyseToken(right, CalculateCosts, Depth + 1);
  const bool isOr = T.TokenOperator == eoOR;
  if (!CalculateCosts) {
    T.OptimizeLevel = isOr ? EvaluateOrOptimizeLevels(leftLevel, rightLevel)
                           : EvaluateAndOptimizeLevels(leftLevel, rightLevel);
    return T.OptimizeLevel;
  }
  if (isOr) {
    const TOptimizeLevel level = EvaluateOrOptimizeLevels(leftLevel, rightLevel);
    if (level == olNone) return olNone;
    // Records matching both sides are counted twice, so this is an upper bound, added in 64 bits
    // and capped.
    const int64_t count = static_cast<int64_t>(left.OptimizeCount) + right.OptimizeCount;
    SetTokenFigures(T, level, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)),
                    left.OptimizeCost + right.OptimizeCost, true);
    return level;
  }
  const int32_t count = std::min(left.OptimizeCount, right.OptimizeCount);
  // Equal costs, as when both sides are unserved and carry the full-read figures, leave both
  // levels alone and take the cost once.
  if (left.OptimizeCost == right.OptimizeCost) {
    const TOptimizeLevel level = EvaluateAndOptimizeLevels(leftLevel, rightLevel);
    SetTokenFigures(T, level, count, left.OptimizeCost, true);
    return level;
  }
  // Reading the cheaper side's records may cost less than the other side: that side is then
  // evaluated on those records alone.
  const bool leftCheaper = left.OptimizeCost < right.OptimizeCost;
  TExpToken& cheaper = leftCheaper ? left : right;
  TExpToken& other = leftCheaper ? right : left;
  const int64_t reading = static_cast<int64_t>(cheaper.OptimizeCount) * PhysicalRecordSize();
  // If the cheaper side yields 10 records of 500 bytes, reading them costs 5000. Against 20000 for
  // the other side, that side gives up its index and becomes olNone with count 10 and cost 5000.
  if (reading < other.OptimizeCost) {
    other.OptimizeLevel = olNone;
    other.OptimizeCount = cheaper.OptimizeCount;
    other.OptimizeCost = reading;
  }
  // The levels are read from the tokens again, since the step above may have lowered one: two full
  // sides then combine to partial.
  const TOptimizeLevel level = EvaluateAndOptimizeLevels(left.OptimizeLevel, right.OptimizeLevel);
  SetTokenFigures(T, level, count, left.OptimizeCost + right.OptimizeCost, true);
  return level;
}

// ---- reordering AND chains ----

TExpToken& TDataCursor::CompareCosts(TExpToken& Left, TExpToken& Right, bool UseCosts) {
  // A cheaper right term wins only if it is served or neither term is. Ties go to Left, which
  // RewriteAnd takes as no reason to swap.
  if (UseCosts && Left.OptimizeCost != Right.OptimizeCost) {
    const bool rightCheaper = Right.OptimizeCost < Left.OptimizeCost;
    const bool rightQualifies = Right.OptimizeLevel != olNone ||
                                (Left.OptimizeLevel == olNone && Right.OptimizeLevel == olNone);
    return rightCheaper && rightQualifies ? Right : Left;
  }
  if ((Left.OptimizeLevel == olNone && Right.OptimizeLevel != olNone) ||
      (Left.OptimizeLevel == olPartial && Right.OptimizeLevel == olFull))
    return Right;
  return Left;
}

TExpToken& TDataCursor::GetSmallestCost(TExpToken& UpperToken, TExpToken& Token, bool UseCosts) {
  return BestTerm(UpperToken, Token, UseCosts, 0);
}

TExpToken& TDataCursor::BestTerm(TExpToken& UpperToken, TExpToken& Token, bool UseCosts,
                                 int Depth) {
  // Anything but an AND is one term and is returned whole. The parent link and the levels set on
  // the way down tell RewriteAnd where the chosen term sits.
  if (!IsAnd(Token) || Depth >= kMaxAnalysisDepth) {
    Token.UpperExpToken = &UpperToken;
    return Token;
  }
  Token.Left()->Level = Token.Level + 1;
  Token.Right()->Level = Token.Level + 1;
  TExpToken& left = BestTerm(Token, *Token.Left(), UseCosts, Depth + 1);
  TExpToken& right = BestTerm(Token, *Token.Right(), UseCosts, Depth + 1);
  return CompareCosts(left, right, UseCosts);
}

bool TDataCursor::RewriteExpression(TExpToken& Token, bool UseCosts) {
  return RewriteAnd(Token, UseCosts, 0);
}

bool TDataCursor::RewriteAnd(TExpToken& T, bool UseCosts, int Depth) {
  // Levels restart at 1 for each AND, so the depths compared below are relative to this token.
  T.Level = 1;
  if (!IsAnd(T) || Depth >= kMaxAnalysisDepth) return false;
  TExpToken& left = GetSmallestCost(T, *T.Left(), UseCosts);
  TExpToken& right = GetSmallestCost(T, *T.Right(), UseCosts);
  bool changed = false;
  if (&CompareCosts(left, right, UseCosts) == &left) {
    // The best term sits deeper on the left than the right side's best. In (A AND B) AND C with B
    // best, the exchange gives (A AND C) AND B and the swap B AND (A AND C).
    if (left.Level > right.Level) {
      ExchangeExpTokens(left, right);
      SwapOperands(T);
      changed = true;
    }
  } else {
    // In A AND (B AND C) with C best, the exchange alone brings it to the front: C AND (B AND A).
    // At equal or lesser depth, swapping the whole operands is enough.
    if (right.Level > left.Level) {
      ExchangeExpTokens(left, right);
    } else {
      SwapOperands(T);
    }
    changed = true;
  }
  // The operands are fetched again because they may have moved. Both calls are made before the
  // results are joined, so a change on the left cannot skip the right side.
  const bool leftChanged = RewriteAnd(*T.Left(), UseCosts, Depth + 1);
  const bool rightChanged = RewriteAnd(*T.Right(), UseCosts, Depth + 1);
  return changed || leftChanged || rightChanged;
}

// Several filters combine as an AND chain does: one full and one unserved give partial. With no
// filters the level is olNone.
TOptimizeLevel TDataCursor::FilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TOptimizeLevel level = FFilters.front()->OptimizeLevel();
  for (size_t i = 1; i < FFilters.size(); ++i)
    level = EvaluateAndOptimizeLevels(level, FFilters[i]->OptimizeLevel());
  return level;
}

}  // namespace qdb
