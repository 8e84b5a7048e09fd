#include "engine/expr/filter_preparation.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/expr/expression_tree.h"
#include "engine/expr/value_access.h"

namespace qdb {

namespace {

// Whether a preparation may evaluate what it folds. The parts of CASE, IF, IFNULL and COALESCE
// that the evaluator reaches only for some records (every branch, every condition after the first)
// are prepared without evaluating anything: folding there could raise, or spend, for a branch the
// record never takes.
enum class TFolding : uint8_t { Evaluate, KeepExpressions };

class TFilterPreparation {
 public:
  TFilterPreparation(void* clientData, pEvaluateFieldCallback fieldCallback, int32_t localeID,
                     bool caseInsensitive, bool noPartialMatch,
                     TFolding folding = TFolding::Evaluate)
      : clientData_(clientData),
        fieldCallback_(fieldCallback),
        localeID_(localeID),
        caseInsensitive_(caseInsensitive),
        noPartialMatch_(noPartialMatch),
        folding_(folding) {}

  TExpTokenPtr Prepare(TExpToken& token) const;

 private:
  TFilterPreparation ForBranches() const {
    return TFilterPreparation(clientData_, fieldCallback_, localeID_, caseInsensitive_,
                              noPartialMatch_, TFolding::KeepExpressions);
  }
  static TExpTokenPtr CopyNode(const TExpToken& token);
  // Prepared when it has columns, else folded into a constant of `ref`'s type (its own without).
  TExpTokenPtr PrepareOrFold(TExpToken* token, const TExpToken* ref = nullptr) const;
  TExpTokenPtr Fold(const TExpToken& ref, TExpToken& token) const;
  TExpTokenPtr PrepareBinaryChain(TExpToken& token) const;
  TExpTokenPtr PrepareLeftOperand(TExpToken& token) const;
  TExpTokenPtr FinishBinary(TExpToken& token, TExpTokenPtr preparedLeft) const;
  TExpTokenPtr FinishComparison(TExpToken& token, TExpTokenPtr preparedLeft) const;
  TExpTokenPtr PrepareExtBinary(TExpToken& token) const;
  TExpTokenPtr PrepareLike(TExpToken& token) const;
  TExpTokenPtr PrepareConditional(TExpToken& token) const;
  // A CASE holder (the WHEN conditions or the results), kept as a holder with its parts prepared;
  // `firstAlwaysEvaluated`: its first part is reached whenever the CASE is.
  TExpTokenPtr PrepareCaseHolder(TExpToken* holder, bool firstAlwaysEvaluated) const;

  void* clientData_;
  pEvaluateFieldCallback fieldCallback_;
  int32_t localeID_;
  bool caseInsensitive_;
  bool noPartialMatch_;
  TFolding folding_;
};

bool IsComparison(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

// UPPER(column) against the same case function.
bool SameCaseFunctions(const TExpToken* column, const TExpToken* other) {
  return column != nullptr && other != nullptr && column->IsCaseFunctionOfField() &&
         other->IsCaseFunction() && other->TokenOperator == column->TokenOperator;
}

TExpTokenPtr TrueConstant() {
  auto token = std::make_unique<TExpToken>();
  token->TokenType = etCONST;
  token->TokenLiteral = "TRUE";
  token->DataType = kTypeBoolean;
  token->SetDataSize(2);
  StoreValue<uint16_t>(token->Value(), 1);
  return token;
}

// A comparison that no longer depends on the record: = is always True, <> always False.
void MakeConstantComparison(TExpToken& comparison) {
  comparison.TokenType = etBINARY;
  comparison.PartialLength = 0;
  comparison.ArgumentExpTokens.clear();
  comparison.LeftExpToken = TrueConstant();
  comparison.RightExpToken = TrueConstant();
}

// Turns a text comparison into a partial one over `prefix`, or a constant one when it is empty.
void MakePartialComparison(TExpToken& comparison, TExpToken& pattern, const std::string& prefix) {
  if (prefix.empty()) {
    MakeConstantComparison(comparison);
    return;
  }
  SetTokenText(pattern, prefix);
  comparison.PartialLength = static_cast<int32_t>(prefix.size());
}

// The literal text before the trailing "%" run of a LIKE pattern, read as the matcher reads it
// (the escape character takes the next character literally); nothing when the pattern has any
// other wildcard.
std::optional<std::string> LikePrefix(std::string_view pattern, char escape) {
  std::string prefix;
  size_t i = 0;
  for (; i < pattern.size() && pattern[i] != '%'; ++i) {
    if (pattern[i] == '_') return std::nullopt;
    if (escape != 0 && pattern[i] == escape) {
      if (++i == pattern.size() || pattern[i] == '_') return std::nullopt;
    }
    prefix += pattern[i];
  }
  if (i == pattern.size()) return std::nullopt;
  for (; i < pattern.size(); ++i)
    if (pattern[i] != '%') return std::nullopt;
  return prefix;
}

TExpTokenPtr TFilterPreparation::CopyNode(const TExpToken& token) {
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(token);
  copy->Line = token.Line;
  copy->Column = token.Column;
  return copy;
}

// CASE, IF, IFNULL and COALESCE: the evaluator takes one branch, so the preparation treats each as
// a unit (never folding its holders, never evaluating a branch ahead of the record).
bool IsConditionalFunction(const TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  return token.TokenType == etFUNC &&
         (op == eoCASE || op == eoIF || op == eoIFNULL || op == eoCOALESCE);
}

TExpTokenPtr TFilterPreparation::Fold(const TExpToken& ref, TExpToken& token) const {
  if (folding_ == TFolding::KeepExpressions && token.TokenType != etCONST)
    return CopyExpression(&token);
  return EvaluateToConstant(ref, token, nullptr, clientData_, fieldCallback_, localeID_);
}

TExpTokenPtr TFilterPreparation::PrepareOrFold(TExpToken* token, const TExpToken* ref) const {
  if (token == nullptr) return nullptr;
  return HasFieldReference(token) ? Prepare(*token) : Fold(ref != nullptr ? *ref : *token, *token);
}

TExpTokenPtr TFilterPreparation::Prepare(TExpToken& token) const {
  switch (token.TokenType) {
    case etUNARY: {
      if (!HasFieldReference(token.Left())) return Fold(token, token);
      TExpTokenPtr copy = CopyNode(token);
      if (token.Left() != nullptr) copy->LeftExpToken = Prepare(*token.Left());
      return copy;
    }
    case etBINARY:
      return PrepareBinaryChain(token);
    case etEXTBINARY:
      return PrepareExtBinary(token);
    case etFIELD:
    case etCONST:
      return CopyNode(token);
    case etFUNC: {
      if (IsConditionalFunction(token)) return PrepareConditional(token);
      TExpTokenPtr copy = CopyNode(token);
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
        TExpToken* argument = token.GetArgumentExpToken(i);
        copy->AddArgumentExpToken(PrepareOrFold(argument));
      }
      return copy;
    }
    default:
      return nullptr;
  }
}

TExpTokenPtr TFilterPreparation::PrepareConditional(TExpToken& token) const {
  // Without columns the whole unit folds: the evaluator takes the branch the unprepared tree would.
  if (!HasFieldReference(&token)) return Fold(token, token);
  TExpTokenPtr copy = CopyNode(token);
  const TFilterPreparation branches = ForBranches();
  for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
    TExpToken* argument = token.GetArgumentExpToken(i);
    if (token.TokenOperator == eoCASE)
      copy->AddArgumentExpToken(PrepareCaseHolder(argument, i == 0));
    else
      copy->AddArgumentExpToken(i == 0 ? PrepareOrFold(argument)
                                       : branches.PrepareOrFold(argument));
  }
  return copy;
}

TExpTokenPtr TFilterPreparation::PrepareCaseHolder(TExpToken* holder,
                                                   bool firstAlwaysEvaluated) const {
  if (holder == nullptr) return nullptr;
  TExpTokenPtr copy = CopyNode(*holder);
  const TFilterPreparation branches = ForBranches();
  for (int32_t i = 0; i < holder->ArgumentCount(); ++i) {
    TExpToken* part = holder->GetArgumentExpToken(i);
    copy->AddArgumentExpToken(i == 0 && firstAlwaysEvaluated ? PrepareOrFold(part)
                                                             : branches.PrepareOrFold(part));
  }
  return copy;
}

// A chain of binary nodes hanging down the left operands (a AND b AND c ..., a + b + c ...) is
// prepared along its length without recursion. The chain goes on through every left operand the
// recursive reading would prepare, not fold: that of a comparison always, that of another operator
// when it has a column. The nodes are then finished from the bottom up, in the order a recursive
// walk folds their right operands.
TExpTokenPtr TFilterPreparation::PrepareBinaryChain(TExpToken& token) const {
  std::vector<TExpToken*> chain{&token};
  for (TExpToken* node = &token; node->Left() != nullptr && node->Left()->TokenType == etBINARY;
       node = node->Left())
    chain.push_back(node->Left());
  // Whether each node's subtree has a column, worked out from the bottom up in one pass.
  std::vector<bool> hasColumn(chain.size());
  bool below = HasFieldReference(chain.back()->Left());
  for (size_t i = chain.size(); i-- > 0;) {
    below = below || HasFieldReference(chain[i]->Right());
    hasColumn[i] = below;
  }
  size_t length = 1;
  while (length < chain.size() &&
         (IsComparison(chain[length - 1]->TokenOperator) || hasColumn[length]))
    ++length;
  TExpTokenPtr prepared = PrepareLeftOperand(*chain[length - 1]);
  for (size_t i = length; i-- > 0;) prepared = FinishBinary(*chain[i], std::move(prepared));
  return prepared;
}

TExpTokenPtr TFilterPreparation::PrepareLeftOperand(TExpToken& token) const {
  if (!IsComparison(token.TokenOperator)) return PrepareOrFold(token.Left());
  return token.Left() != nullptr ? Prepare(*token.Left()) : nullptr;
}

TExpTokenPtr TFilterPreparation::FinishBinary(TExpToken& token, TExpTokenPtr preparedLeft) const {
  if (IsComparison(token.TokenOperator)) return FinishComparison(token, std::move(preparedLeft));
  TExpTokenPtr copy = CopyNode(token);
  copy->LeftExpToken = std::move(preparedLeft);
  copy->RightExpToken = PrepareOrFold(token.Right());
  return copy;
}

TExpTokenPtr TFilterPreparation::FinishComparison(TExpToken& token,
                                                  TExpTokenPtr preparedLeft) const {
  TExpToken* left = token.Left();
  TExpToken* right = token.Right();
  TExpTokenPtr copy = CopyNode(token);
  if (SameCaseFunctions(left, right)) copy->CaseInsensitive = true;
  copy->LeftExpToken = std::move(preparedLeft);
  copy->RightExpToken = PrepareOrFold(right, left);
  copy->PartialLength = 0;
  TExpToken* constant = copy->Right();
  if (constant == nullptr || constant->TokenType != etCONST ||
      (token.TokenOperator != eoEQ && token.TokenOperator != eoNE) ||
      constant->DataType != kTypeString)
    return copy;
  const std::string text(TokenText(*constant));
  const bool wildcard = EndsWithWildcard(text, '*', 0);
  if (!caseInsensitive_ && !wildcard) return copy;
  copy->TokenType = etCOMPARE;
  copy->CaseInsensitive = caseInsensitive_;
  if (wildcard && !noPartialMatch_)
    MakePartialComparison(*copy, *constant, text.substr(0, text.find_last_not_of('*') + 1));
  return copy;
}

TExpTokenPtr TFilterPreparation::PrepareLike(TExpToken& token) const {
  TExpToken* value = token.GetArgumentExpToken(0);
  TExpToken* pattern = token.GetArgumentExpToken(1);
  TExpToken* escape = token.GetArgumentExpToken(2);
  TExpTokenPtr copy = CopyNode(token);
  if (SameCaseFunctions(value, pattern)) copy->CaseInsensitive = true;
  TExpTokenPtr preparedValue = value != nullptr ? Prepare(*value) : nullptr;
  TExpTokenPtr preparedPattern = PrepareOrFold(pattern, value);
  TExpTokenPtr preparedEscape = escape != nullptr ? Prepare(*escape) : nullptr;
  const char escapeChar =
      preparedEscape != nullptr ? static_cast<char>(preparedEscape->Value()[0]) : '\0';

  std::optional<std::string> prefix;
  if (preparedPattern != nullptr && preparedPattern->TokenType == etCONST &&
      preparedPattern->DataType == kTypeString) {
    const std::string text(TokenText(*preparedPattern));
    // The pattern's own test decides, and the matcher's reading of the escapes gives the prefix:
    // a pattern the two read differently stays a LIKE.
    // With "%" as its own escape character the matcher reads "%%" as a literal sign.
    if (escapeChar != '%' && EndsWithWildcard(text, '%', escapeChar) &&
        text.find('_') == std::string::npos)
      prefix = LikePrefix(text, escapeChar);
  }
  if (!prefix) {
    copy->AddArgumentExpToken(std::move(preparedValue));
    copy->AddArgumentExpToken(std::move(preparedPattern));
    if (preparedEscape != nullptr) copy->AddArgumentExpToken(std::move(preparedEscape));
    return copy;
  }
  copy->TokenType = etCOMPARE;
  copy->TokenOperator = token.TokenOperator == eoLIKE ? eoEQ : eoNE;
  copy->TokenLiteral = copy->TokenOperator == eoEQ ? "=" : "<>";
  copy->LeftExpToken = std::move(preparedValue);
  copy->RightExpToken = std::move(preparedPattern);
  MakePartialComparison(*copy, *copy->RightExpToken, *prefix);
  return copy;
}

TExpTokenPtr TFilterPreparation::PrepareExtBinary(TExpToken& token) const {
  switch (token.TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
      return PrepareLike(token);
    case eoSUBIN:
    case eoNOTSUBIN: {
      TExpTokenPtr copy = CopyNode(token);
      for (int32_t i = 0; i < 2; ++i) {
        TExpToken* argument = token.GetArgumentExpToken(i);
        copy->AddArgumentExpToken(argument != nullptr ? Prepare(*argument) : nullptr);
      }
      return copy;
    }
    default: {
      // IN, NOT IN, BETWEEN, NOT BETWEEN.
      TExpTokenPtr copy = CopyNode(token);
      TExpToken* value = token.GetArgumentExpToken(0);
      bool sameCase = token.ArgumentCount() > 1;
      for (int32_t i = 1; i < token.ArgumentCount(); ++i)
        sameCase = sameCase && SameCaseFunctions(value, token.GetArgumentExpToken(i));
      if (sameCase) copy->CaseInsensitive = true;
      copy->AddArgumentExpToken(value != nullptr ? Prepare(*value) : nullptr);
      for (int32_t i = 1; i < token.ArgumentCount(); ++i)
        copy->AddArgumentExpToken(PrepareOrFold(token.GetArgumentExpToken(i), value));
      return copy;
    }
  }
}

}  // namespace

TExpTokenPtr PrepareFilterExpression(TExpToken& token, void* clientData,
                                     pEvaluateFieldCallback fieldCallback, int32_t localeID,
                                     bool caseInsensitive, bool noPartialMatch) {
  const TFilterPreparation preparation(clientData, fieldCallback, localeID, caseInsensitive,
                                       noPartialMatch);
  TExpTokenPtr prepared = preparation.Prepare(token);
  if (prepared != nullptr) LinkParents(*prepared);
  return prepared;
}

bool IsOnlyWildcards(std::string_view text, char wildcard, char escape) {
  return !text.empty() && wildcard != escape &&
         text.find_first_not_of(wildcard) == std::string_view::npos;
}

bool EndsWithWildcard(std::string_view text, char wildcard, char escape) {
  if (text.empty()) return false;
  if (text[0] == wildcard && wildcard != escape) return IsOnlyWildcards(text, wildcard, escape);
  const size_t last = text.size() - 1;
  // A wildcard at 0-based index i is escaped when it stands third or later after the escape.
  const auto escaped = [&](size_t i) { return i >= 2 && text[i - 1] == escape; };
  size_t i = text.find(wildcard);
  if (i == std::string_view::npos) return false;
  if (i == last) return !escaped(i);
  for (;;) {
    const bool followedByWildcard = text[i + 1] == wildcard;
    if (!followedByWildcard && !escaped(i)) return false;
    i = text.find(wildcard, i + 1);
    if (i == std::string_view::npos) return false;
    if (i == last) return !escaped(i);
  }
}

}  // namespace qdb
