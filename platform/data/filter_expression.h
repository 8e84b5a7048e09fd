// TFilterExpression: the framework's filter texts, parsed once and tested against each record.
//
// Syntax: comparisons of fields and constants joined by AND, OR and NOT, with parentheses.
//   comparison: operand (= | <> | != | < | > | <= | >=) operand, or operand IS [NOT] NULL
//   operand:    a field name (letters, digits and "_", or any text in [brackets] or "quotes"),
//               'text' (a doubled quote stands for one), a number, TRUE, FALSE or NULL
// Parentheses and NOTs nest at most 256 deep; deeper text is refused as an invalid filter
// expression. Words are not case-sensitive. A text constant compared with a date, number or Boolean field is
// read as that type. With the partial-compare rule (unless foNoPartialCompare) a text constant
// ending in "*" matches every value that starts with the rest; foCaseInsensitive compares text
// ignoring case.
//
// Nulls follow three-valued logic: a comparison with a null value is unknown, NOT unknown is
// unknown, and a record passes only when the whole expression is true.
#pragma once

#include <memory>
#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/variant.h"

class TDataSet;

// Reads text as a value of a field type (dates in the user's format, numbers with "." or the
// user's decimal separator, Booleans as True/False); text types keep the text. False when the
// text does not suit the type.
bool ReadTextAs(TFieldType type, const std::string& text, Variant& value);

class TFilterExpression {
 public:
  // Raises EDatabaseError "Invalid filter expression: ..." when the text does not parse.
  TFilterExpression(const std::string& text, TFilterOptions options);
  ~TFilterExpression();
  TFilterExpression(const TFilterExpression&) = delete;
  TFilterExpression& operator=(const TFilterExpression&) = delete;

  // Raises "Field '%s' not found" for a name the dataset does not have.
  void CheckFields(const TDataSet& dataset) const;
  // Tests the record the dataset's fields show now (its current state decides which buffer);
  // an unknown field name raises "Field '%s' not found".
  bool Evaluate(const TDataSet& dataset) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
  TFilterOptions options_;
};
