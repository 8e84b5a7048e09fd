// The small tree rewrites of the optimisers: mirrored and swapped comparisons, exchanged tokens,
// conditions joined with AND.

#include "engine/expr/filter_preparation.h"
#include "engine/expr/value_access.h"

namespace qdb {

namespace {

// The link of a token's parent that owns it; nil when it has no parent or is not found there.
TExpTokenPtr* OwningLink(TExpToken& token) {
  TExpToken* parent = token.UpperExpToken;
  if (parent == nullptr) return nullptr;
  if (parent->LeftExpToken.get() == &token) return &parent->LeftExpToken;
  if (parent->RightExpToken.get() == &token) return &parent->RightExpToken;
  for (TExpTokenPtr& argument : parent->ArgumentExpTokens)
    if (argument.get() == &token) return &argument;
  return nullptr;
}

}  // namespace

void MirrorCompareOperator(TExpToken& token) {
  // The literal follows, as the text of a condition shows it in query plans.
  static constexpr struct {
    TExpOperator From, To;
    const char* Literal;
  } kMirrors[] = {{eoLT, eoGT, ">"}, {eoGT, eoLT, "<"}, {eoLE, eoGE, ">="}, {eoGE, eoLE, "<="}};
  for (const auto& mirror : kMirrors) {
    if (token.TokenOperator == mirror.From) {
      token.TokenOperator = mirror.To;
      token.TokenLiteral = mirror.Literal;
      return;
    }
  }
}

TExpToken& SwapOperands(TExpToken& token) {
  std::swap(token.LeftExpToken, token.RightExpToken);
  return token;
}

void FlipComparison(TExpToken& token) {
  MirrorCompareOperator(token);
  SwapOperands(token);
}

void ExchangeExpTokens(TExpToken& a, TExpToken& b) {
  TExpTokenPtr* linkA = OwningLink(a);
  TExpTokenPtr* linkB = OwningLink(b);
  if (linkA == nullptr || linkB == nullptr) return;
  linkA->swap(*linkB);
  std::swap(a.UpperExpToken, b.UpperExpToken);
}

void AppendAndExpression(TExpTokenPtr& expr, TExpTokenPtr condition) {
  if (expr == nullptr) {
    expr = std::move(condition);
    return;
  }
  auto both = std::make_unique<TExpToken>();
  both->TokenType = etBINARY;
  both->TokenLiteral = "AND";
  both->TokenOperator = eoAND;
  both->DataType = kTypeBoolean;
  both->SetDataSize(2);
  expr->UpperExpToken = both.get();
  if (condition != nullptr) condition->UpperExpToken = both.get();
  both->LeftExpToken = std::move(expr);
  both->RightExpToken = std::move(condition);
  expr = std::move(both);
}

}  // namespace qdb
