#include "engine/expr/expression_tree.h"

#include <array>
#include <utility>
#include <vector>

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

// The nodes a search has still to visit. The searches run for every term while a WHERE clause is
// planned, on trees of a few nodes: those are kept here without a heap block, and only a deep
// tree's further nodes go to the heap.
class TPendingNodes {
 public:
  explicit TPendingNodes(const TExpToken* first) { Push(first); }
  bool Empty() const { return count_ == 0; }
  void Push(const TExpToken* node) {
    if (count_ < kHeld) {
      held_[count_] = node;
    } else {
      spilled_.push_back(node);
    }
    ++count_;
  }
  const TExpToken* Pop() {
    --count_;
    if (count_ < kHeld) return held_[count_];
    const TExpToken* node = spilled_.back();
    spilled_.pop_back();
    return node;
  }

 private:
  static constexpr size_t kHeld = 32;
  std::array<const TExpToken*, kHeld> held_{};
  std::vector<const TExpToken*> spilled_;
  size_t count_ = 0;
};

// Walks a subtree looking for a node that matches. The flags choose which links are followed:
// compare nodes, the operand of a unary node, and the arguments of aggregates.
struct TTreeSearch {
  bool (*matches)(const TExpToken&);
  bool searchCompare = true;
  bool searchUnaryOperand = true;
  bool searchAggregateArguments = true;

  bool Find(const TExpToken* token) const {
    TPendingNodes pending(token);
    while (!pending.Empty()) {
      const TExpToken* node = pending.Pop();
      if (node == nullptr) continue;
      if (matches(*node)) return true;
      switch (node->TokenType) {
        case etUNARY:
          if (searchUnaryOperand) pending.Push(node->Left());
          break;
        case etCOMPARE:
          if (!searchCompare) break;
          [[fallthrough]];
        case etBINARY:
          pending.Push(node->Right());
          pending.Push(node->Left());
          break;
        case etFUNC:
          if (!searchAggregateArguments && IsAggregateOperator(node->TokenOperator)) break;
          [[fallthrough]];
        case etEXTBINARY:
          for (const TExpTokenPtr& argument : node->ArgumentExpTokens)
            pending.Push(argument.get());
          break;
        default:
          break;
      }
    }
    return false;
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

// Binary and compare nodes are laid out through an explicit stack, so a chain of any length is
// written without recursion and in linear time; the other kinds recurse only into their operands
// and arguments, whose depth the grammar bounds.
std::string ExpressionToText(const TExpToken* token) {
  struct TPiece {
    const TExpToken* node;
    const std::string* infix;  // an operator's literal, written between blanks
  };
  std::string text;
  std::vector<TPiece> pending{{token, nullptr}};
  while (!pending.empty()) {
    const TPiece piece = pending.back();
    pending.pop_back();
    if (piece.infix != nullptr) {
      text += ' ';
      text += *piece.infix;
      text += ' ';
      continue;
    }
    const TExpToken* node = piece.node;
    if (node == nullptr) continue;
    switch (node->TokenType) {
      case etUNARY:
        text += UnaryText(node);
        break;
      case etBINARY:
      case etCOMPARE:
        pending.push_back({node->Right(), nullptr});
        pending.push_back({nullptr, &node->TokenLiteral});
        pending.push_back({node->Left(), nullptr});
        break;
      case etEXTBINARY:
        text += ExtBinaryText(node);
        break;
      case etFUNC:
        text += FunctionText(node);
        break;
      default:
        text += node->TokenLiteral;
        break;
    }
  }
  return text;
}

TExpTokenPtr CopyExpression(const TExpToken* token) {
  TExpTokenPtr root;
  // Each source node with the link its copy goes into; links are filled parent first.
  std::vector<std::pair<const TExpToken*, TExpTokenPtr*>> pending{{token, &root}};
  while (!pending.empty()) {
    const auto [source, link] = pending.back();
    pending.pop_back();
    if (source == nullptr) continue;
    *link = std::make_unique<TExpToken>();
    TExpToken& copy = **link;
    copy.Copy(*source);
    pending.emplace_back(source->Left(), &copy.LeftExpToken);
    pending.emplace_back(source->Right(), &copy.RightExpToken);
    // Sized once, so the links into it stay where they are.
    copy.ArgumentExpTokens.resize(source->ArgumentExpTokens.size());
    for (size_t i = 0; i < source->ArgumentExpTokens.size(); ++i)
      pending.emplace_back(source->ArgumentExpTokens[i].get(), &copy.ArgumentExpTokens[i]);
  }
  return root;
}

bool SameExpression(const TExpToken* left, const TExpToken* right) {
  std::vector<std::pair<const TExpToken*, const TExpToken*>> pending{{left, right}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a == nullptr || b == nullptr) {
      if (a != b) return false;
      continue;
    }
    if (a->ArgumentCount() != b->ArgumentCount() || !a->Compare(*b)) return false;
    pending.emplace_back(a->Left(), b->Left());
    pending.emplace_back(a->Right(), b->Right());
    for (int32_t i = 0; i < a->ArgumentCount(); ++i)
      pending.emplace_back(a->GetArgumentExpToken(i), b->GetArgumentExpToken(i));
  }
  return true;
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
  // Depth first with an explicit stack: later operands are pushed first so earlier ones are
  // searched to the bottom before them.
  std::vector<TExpToken*> pending{token};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    switch (node->TokenType) {
      case etUNARY:
        pending.push_back(node->Left());
        break;
      case etBINARY:
      case etCOMPARE:
        pending.push_back(node->Right());
        pending.push_back(node->Left());
        break;
      case etEXTBINARY:
      case etFUNC:
        for (auto argument = node->ArgumentExpTokens.rbegin();
             argument != node->ArgumentExpTokens.rend(); ++argument)
          pending.push_back(argument->get());
        break;
      case etFIELD:
        return node;
      default:
        break;
    }
  }
  return nullptr;
}

// The candidates are the nodes where the descent through operators stops, taken left to right;
// of two at the same position the later one counts.
const TExpToken* LastPositionToken(const TExpToken* token) {
  if (token == nullptr) return nullptr;
  const TExpToken* last = nullptr;
  std::vector<const TExpToken*> pending{token};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    const bool binary = node->TokenType == etBINARY || node->TokenType == etCOMPARE;
    if (binary && (node->Left() != nullptr || node->Right() != nullptr)) {
      if (node->Right() != nullptr) pending.push_back(node->Right());
      if (node->Left() != nullptr) pending.push_back(node->Left());
    } else if (node->TokenType == etUNARY && node->Left() != nullptr) {
      pending.push_back(node->Left());
    } else if (last == nullptr || !StandsAfter(last, node)) {
      last = node;
    }
  }
  return last;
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

void LinkParents(TExpToken& root) {
  root.UpperExpToken = nullptr;
  std::vector<TExpToken*> pending{&root};
  const auto link = [&pending](const TExpTokenPtr& child, TExpToken* parent) {
    if (!child) return;
    child->UpperExpToken = parent;
    pending.push_back(child.get());
  };
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    link(node->LeftExpToken, node);
    link(node->RightExpToken, node);
    for (const TExpTokenPtr& argument : node->ArgumentExpTokens) link(argument, node);
  }
}

}  // namespace qdb
