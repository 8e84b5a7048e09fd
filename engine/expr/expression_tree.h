// Routines over whole expression trees: their text form, deep copies, structural comparison,
// freeing, and the predicates that say what a subtree contains.
//
// The text form appears verbatim in query plans and names unnamed select-list columns, so its
// spacing is fixed: operators and operands are joined by single blanks, IN lists by " , ",
// function arguments by "," without blanks, and no parentheses are added.
//
// Children are reached through LeftExpToken, RightExpToken and the argument list (whose slots may
// be empty); UpperExpToken is never followed.
#pragma once

#include <string>

#include "engine/expr/exp_token.h"

namespace qdb {

// The text form of a tree; empty for nil.
std::string ExpressionToText(const TExpToken* token);

// A deep copy owned by the caller; nil for nil.
TExpTokenPtr CopyExpression(const TExpToken* token);

// Two trees of the same shape whose nodes are equal (TExpToken::Compare). Two nils are alike, a nil
// and a tree are not.
bool SameExpression(const TExpToken* left, const TExpToken* right);

// Frees a whole tree and clears the variable.
void FreeExpression(TExpTokenPtr& token);

bool HasNotOperator(const TExpToken* token);
bool HasFieldReference(const TExpToken* token);
// A column outside the arguments of aggregate functions.
bool HasNonAggregateField(const TExpToken* token);
bool HasConstant(const TExpToken* token);
bool HasTextSearch(const TExpToken* token);
bool HasAggregate(const TExpToken* token);

// Sets the parent link of every node of a whole tree (the root's to nil), without recursion.
void LinkParents(TExpToken& root);

// The first column token, depth first, left before right and arguments in order; nil when none.
TExpToken* FirstFieldToken(TExpToken* token);
// The token standing last in the statement text (by Line, then Column): where a message about the
// whole subtree points.
const TExpToken* LastPositionToken(const TExpToken* token);

// eoSUM .. eoLIST for the aggregate names, ignoring case; eoNOTDEFINED for any other name.
TExpOperator AggregateOperatorByName(const std::string& name);
bool IsAggregateOperator(TExpOperator op);

}  // namespace qdb
