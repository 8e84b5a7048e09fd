#include "engine/expr/expression_tree.h"

#include "engine/base/sql_type_text.h"
#include "engine/expr/expr_names.h"

namespace qdb {

namespace {

const char* ExtractPartName(TExpOperator op) {
  static const char* const kNames[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                       "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};
  return kNames[op - eoEXTRACTYEAR];
}

const char* TrimSideName(TExpOperator op) {
  switch (op) {
    case eoTRIMLEADING:
      return "LEADING";
    case eoTRIMTRAILING:
      return "TRAILING";
    default:
      return "BOTH";
  }
}

std::string ArgumentText(const TExpToken* token, int32_t index) {
  return ExpressionToText(token->GetArgumentExpToken(index));
}

std::string UnaryText(const TExpToken* token) {
  const TExpToken* operand = token->Left();
  if (token->TokenOperator != eoMINUS && token->TokenOperator != eoPLUS)
    return token->TokenLiteral + " " + ExpressionToText(operand);
  // The literal of a sign node is the sign followed by its operand's literal, which is the whole
  // text only when the operand is a column or a constant; a function or an operation is written
  // out in full, an operation in parentheses so the sign is not read as binding to its first term.
  if (operand == nullptr || operand->TokenType == etFIELD || operand->TokenType == etCONST)
    return token->TokenLiteral;
  const std::string sign = token->TokenLiteral.substr(0, 1);
  if (operand->TokenType == etFUNC) return sign + ExpressionToText(operand);
  return sign + "(" + ExpressionToText(operand) + ")";
}

std::string ExtBinaryText(const TExpToken* token) {
  std::string text = ArgumentText(token, 0) + " " + token->TokenLiteral;
  const int32_t count = token->ArgumentCount();
  switch (token->TokenOperator) {
    case eoIN:
    case eoNOTIN:
      text += " (" + ArgumentText(token, 1);
      for (int32_t i = 2; i < count; ++i) text += " , " + ArgumentText(token, i);
      return text + ")";
    case eoBETWEEN:
    case eoNOTBETWEEN:
      text += " " + ArgumentText(token, 1);
      for (int32_t i = 2; i < count; ++i) text += " AND " + ArgumentText(token, i);
      return text;
    default:
      for (int32_t i = 1; i < count; ++i) text += " " + ArgumentText(token, i);
      return text;
  }
}

std::string FunctionText(const TExpToken* token) {
  std::string text = token->TokenLiteral + "(";
  const TExpOperator op = token->TokenOperator;
  if (op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH) {
    text +=
        std::string(TrimSideName(op)) + " " + ArgumentText(token, 0) + "," + ArgumentText(token, 1);
  } else if (op == eoCAST) {
    text +=
        ArgumentText(token, 0) + "," +
        DataTypeToSQLStr(token->DataType, token->SubType, token->DataSize(), token->DataDecimals);
  } else if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
    text += std::string(ExtractPartName(op)) + "," + ArgumentText(token, 0);
  } else {
    for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
      if (i > 0) text += ",";
      text += ArgumentText(token, i);
    }
  }
  return text + ")";
}

// Walks a subtree looking for a node that matches. The flags choose which links are followed:
// compare nodes, the operand of a unary node, and the arguments of aggregates.
struct TTreeSearch {
  bool (*matches)(const TExpToken&);
  bool searchCompare = true;
  bool searchUnaryOperand = true;
  bool searchAggregateArguments = true;

  bool Find(const TExpToken* token) const {
    if (token == nullptr) return false;
    if (matches(*token)) return true;
    switch (token->TokenType) {
      case etUNARY:
        return searchUnaryOperand && Find(token->Left());
      case etCOMPARE:
        if (!searchCompare) return false;
        [[fallthrough]];
      case etBINARY:
        return Find(token->Left()) || Find(token->Right());
      case etFUNC:
        if (!searchAggregateArguments && IsAggregateOperator(token->TokenOperator)) return false;
        [[fallthrough]];
      case etEXTBINARY:
        for (const TExpTokenPtr& argument : token->ArgumentExpTokens)
          if (Find(argument.get())) return true;
        return false;
      default:
        return false;
    }
  }
};

bool IsField(const TExpToken& token) {
  return token.TokenType == etFIELD;
}
bool IsConstant(const TExpToken& token) {
  return token.TokenType == etCONST;
}
bool IsTextSearch(const TExpToken& token) {
  return token.IsTextSearchFunction();
}
bool IsAggregate(const TExpToken& token) {
  return token.TokenType == etFUNC && IsAggregateOperator(token.TokenOperator);
}
bool IsNot(const TExpToken& token) {
  return token.TokenType == etUNARY && token.TokenOperator == eoNOT;
}

bool StandsAfter(const TExpToken* a, const TExpToken* b) {
  return a->Line > b->Line || (a->Line == b->Line && a->Column > b->Column);
}

}  // namespace

std::string ExpressionToText(const TExpToken* token) {
  if (token == nullptr) return "";
  switch (token->TokenType) {
    case etUNARY:
      return UnaryText(token);
    case etBINARY:
    case etCOMPARE:
      return ExpressionToText(token->Left()) + " " + token->TokenLiteral + " " +
             ExpressionToText(token->Right());
    case etEXTBINARY:
      return ExtBinaryText(token);
    case etFUNC:
      return FunctionText(token);
    default:
      return token->TokenLiteral;
  }
}

TExpTokenPtr CopyExpression(const TExpToken* token) {
  if (token == nullptr) return nullptr;
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(*token);
  copy->LeftExpToken = CopyExpression(token->Left());
  copy->RightExpToken = CopyExpression(token->Right());
  copy->ArgumentExpTokens.reserve(token->ArgumentExpTokens.size());
  for (const TExpTokenPtr& argument : token->ArgumentExpTokens)
    copy->ArgumentExpTokens.push_back(CopyExpression(argument.get()));
  return copy;
}

bool SameExpression(const TExpToken* left, const TExpToken* right) {
  if (left == nullptr || right == nullptr) return left == right;
  if (!SameExpression(left->Left(), right->Left())) return false;
  if (!SameExpression(left->Right(), right->Right())) return false;
  if (left->ArgumentCount() != right->ArgumentCount()) return false;
  for (int32_t i = 0; i < left->ArgumentCount(); ++i)
    if (!SameExpression(left->GetArgumentExpToken(i), right->GetArgumentExpToken(i))) return false;
  return left->Compare(*right);
}

void FreeExpression(TExpTokenPtr& token) {
  token.reset();
}

bool HasNotOperator(const TExpToken* token) {
  return TTreeSearch{IsNot, true, false, true}.Find(token);
}

bool HasFieldReference(const TExpToken* token) {
  return TTreeSearch{IsField}.Find(token);
}

bool HasNonAggregateField(const TExpToken* token) {
  return TTreeSearch{IsField, true, true, false}.Find(token);
}

bool HasConstant(const TExpToken* token) {
  return TTreeSearch{IsConstant}.Find(token);
}

bool HasTextSearch(const TExpToken* token) {
  return TTreeSearch{IsTextSearch}.Find(token);
}

bool HasAggregate(const TExpToken* token) {
  return TTreeSearch{IsAggregate, false, true, true}.Find(token);
}

TExpToken* FirstFieldToken(TExpToken* token) {
  if (token == nullptr) return nullptr;
  switch (token->TokenType) {
    case etUNARY:
      return FirstFieldToken(token->Left());
    case etBINARY:
    case etCOMPARE:
      if (TExpToken* found = FirstFieldToken(token->Left())) return found;
      return FirstFieldToken(token->Right());
    case etEXTBINARY:
    case etFUNC:
      for (const TExpTokenPtr& argument : token->ArgumentExpTokens)
        if (TExpToken* found = FirstFieldToken(argument.get())) return found;
      return nullptr;
    case etFIELD:
      return token;
    default:
      return nullptr;
  }
}

const TExpToken* LastPositionToken(const TExpToken* token) {
  if (token == nullptr) return nullptr;
  switch (token->TokenType) {
    case etUNARY:
      return token->Left() != nullptr ? LastPositionToken(token->Left()) : token;
    case etBINARY:
    case etCOMPARE: {
      const TExpToken* left = LastPositionToken(token->Left());
      const TExpToken* right = LastPositionToken(token->Right());
      if (left == nullptr || right == nullptr)
        return right != nullptr ? right : left ? left : token;
      return StandsAfter(left, right) ? left : right;
    }
    default:
      return token;
  }
}

bool IsAggregateOperator(TExpOperator op) {
  switch (op) {
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
      return true;
    default:
      return false;
  }
}

TExpOperator AggregateOperatorByName(const std::string& name) {
  static const struct {
    const char* name;
    TExpOperator op;
  } kAggregates[] = {{"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
                     {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST}};
  for (const auto& aggregate : kAggregates)
    if (SameKeyword(name, aggregate.name)) return aggregate.op;
  return eoNOTDEFINED;
}

}  // namespace qdb
