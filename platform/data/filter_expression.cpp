/*
 * Turns a filter text into a tree of nodes once, then walks that tree against the dataset's
 * current field values for every test. Parsing is recursive descent: each level calls the next
 * tighter one, from OR through AND, NOT and comparison down to a single operand, and a parenthesis
 * starts again at OR. Evaluation mirrors the tree and yields a three-way truth value that becomes
 * a plain bool only at the root. Field names are looked up in the dataset during evaluation, so
 * the tree holds no field pointers. The routine that reads text as a field type also serves
 * comparisons, where text meets a typed field.
 */
#include "platform/data/filter_expression.h"

#include <cctype>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

namespace {

enum class Truth { False, True, Unknown };

enum class Op { Field, Constant, And, Or, Not, IsNull, IsNotNull, Eq, Ne, Lt, Gt, Le, Ge };

Truth Negate(Truth t) {
  return t == Truth::Unknown ? t : (t == Truth::True ? Truth::False : Truth::True);
}

}  // namespace

// One tree node. A Field uses only name, a Constant only value; Not, IsNull and IsNotNull use left
// alone, and the remaining operators use both children. Names and constants are copies, so the
// tree does not depend on the parsed text.
struct TFilterExpression::Node {
  Op op;
  std::string name;  // field name
  Variant value;     // constant
  std::unique_ptr<Node> left, right;
};

namespace {

using Node = TFilterExpression::Node;

// A single pass over the text with pos_ as the only state. Each parse method starts at pos_ and
// leaves it just behind what it consumed, so the order of calls is the order of the text.
class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  std::unique_ptr<Node> Parse() {
    auto node = ParseOr();
    SkipBlanks();
    // Parsing stops at the first thing no rule accepts, so leftovers must be refused here or they
    // would be silently ignored. Positions are reported from 1: in "a = 1 b" the b has index 6 and
    // is reported as position 7.
    if (pos_ < text_.size()) Fail("unexpected text at position " + std::to_string(pos_ + 1));
    return node;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw EDatabaseError("Invalid filter expression: " + what);
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
  }

  static bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters, so names with accented letters
    // need no brackets. The unsigned cast matters because isalnum is undefined for negative
    // values.
    return std::isalnum(u) || c == '_' || u >= 0x80;
  }

  // Takes a keyword when it stands next as a whole word.
  bool Keyword(const char* word) {
    // The word must be passed in capitals, since only the text's side is converted. On a failed
    // match pos_ has moved past blanks at most, so the caller can try another keyword.
    SkipBlanks();
    size_t i = 0;
    while (word[i] && pos_ + i < text_.size() &&
           std::toupper(static_cast<unsigned char>(text_[pos_ + i])) == word[i])
      ++i;
    if (word[i] != 0) return false;
    // Without this check a name such as ORDER would be taken as OR followed by DER.
    if (pos_ + i < text_.size() && IsNameChar(text_[pos_ + i])) return false;
    pos_ += i;
    return true;
  }

  bool Symbol(const char* symbol) {
    SkipBlanks();
    // Matches a prefix only, so callers must try longer symbols first. At the end of the text pos_
    // equals the size, which compare accepts as an empty piece that does not match.
    if (text_.compare(pos_, std::char_traits<char>::length(symbol), symbol) != 0) return false;
    pos_ += std::char_traits<char>::length(symbol);
    return true;
  }

  static std::unique_ptr<Node> Make(Op op, std::unique_ptr<Node> left = nullptr,
                                    std::unique_ptr<Node> right = nullptr) {
    auto node = std::make_unique<Node>();
    node->op = op;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
  }

  // Calling ParseAnd for both sides makes AND bind tighter: "a OR b AND c" becomes Or(a, And(b,
  // c)). The loop folds to the left, so "a OR b OR c" becomes Or(Or(a, b), c).
  std::unique_ptr<Node> ParseOr() {
    auto node = ParseAnd();
    while (Keyword("OR")) node = Make(Op::Or, std::move(node), ParseAnd());
    return node;
  }

  std::unique_ptr<Node> ParseAnd() {
    auto node = ParseNot();
    while (Keyword("AND")) node = Make(Op::And, std::move(node), ParseNot());
    return node;
  }

  std::unique_ptr<Node> ParseNot() {
    // NOT takes in a whole comparison, so "NOT a = 1" negates the result of a = 1 and not the
    // operand a. The recursion allows repeated NOTs.
    if (Keyword("NOT")) return Make(Op::Not, ParseNot());
    return ParseComparison();
  }

  std::unique_ptr<Node> ParseComparison() {
    auto left = ParseOperand();
    if (Keyword("IS")) {
      const bool negated = Keyword("NOT");
      if (!Keyword("NULL")) Fail("NULL expected after IS");
      return Make(negated ? Op::IsNotNull : Op::IsNull, std::move(left));
    }
    // Two-character symbols come first because Symbol matches prefixes. With "<" ahead of "<=",
    // the text "a <= 5" would match "<" and then fail on "=" as an operand.
    static const std::pair<const char*, Op> kOps[] = {
        {"<>", Op::Ne}, {"!=", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge},
        {"=", Op::Eq},  {"<", Op::Lt},  {">", Op::Gt},
    };
    for (const auto& [symbol, op] : kOps)
      if (Symbol(symbol)) return Make(op, std::move(left), ParseOperand());
    return left;  // a lone operand: a Boolean condition
  }

  std::unique_ptr<Node> ParseOperand() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("operand expected at the end");
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      // Restarting at the loosest level lets parentheses hold a full condition as well as a single
      // operand.
      auto node = ParseOr();
      if (!Symbol(")")) Fail("\")\" expected");
      return node;
    }
    auto node = Make(Op::Constant);
    if (c == '\'') {
      node->value = Variant(ReadQuoted('\''));
      return node;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      const size_t start = pos_++;
      // Letters are taken along so that "1e5" stays one token, and "12abc" reaches the converters
      // whole and is not split into a number and a name.
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
        ++pos_;
      const std::string number = text_.substr(start, pos_ - start);
      int64_t whole;
      double real;
      TFormatSettings dot;  // constants always use "." as the decimal point
      // Whole numbers are tried first, so they are kept as 64-bit integers and are not rounded
      // through a double.
      if (TryStrToInt64(number, whole))
        node->value = Variant(static_cast<long long>(whole));
      else if (TryStrToFloat(number, real, dot))
        node->value = Variant(real);
      else
        Fail("invalid number " + number);
      return node;
    }
    // These words win over fields of the same name. Such a field can still be reached as [TRUE],
    // because the bracket keeps Keyword from matching.
    if (Keyword("TRUE")) {
      node->value = Variant(true);
      return node;
    }
    if (Keyword("FALSE")) {
      node->value = Variant(false);
      return node;
    }
    if (Keyword("NULL")) {
      node->value = Variant::Null();
      return node;
    }
    node->op = Op::Field;
    if (c == '[') {
      ++pos_;
      // The name ends at the first closing bracket; there is no escape for one inside a name.
      // Quoted names can hold it.
      const size_t close = text_.find(']', pos_);
      if (close == std::string::npos) Fail("\"]\" expected");
      node->name = text_.substr(pos_, close - pos_);
      pos_ = close + 1;
    } else if (c == '"') {
      node->name = ReadQuoted('"');
    } else {
      const size_t start = pos_;
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
      if (pos_ == start) Fail(std::string("unexpected character \"") + c + "\"");
      node->name = text_.substr(start, pos_ - start);
    }
    return node;
  }

  // Expects pos_ on the opening quote and leaves it behind the closing one. A doubled quote adds
  // one quote and goes on, so 'it''s' gives it's.
  std::string ReadQuoted(char quote) {
    std::string value;
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) Fail("unterminated text constant");
      if (text_[pos_] == quote) {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == quote) {
          value += quote;
          pos_ += 2;
          continue;
        }
        ++pos_;
        return value;
      }
      value += text_[pos_++];
    }
  }

  // A reference, so the text must outlive the parser; the constructor of TFilterExpression uses
  // the parser only within one expression.
  const std::string& text_;
  size_t pos_ = 0;
};

// An operand's value and, for a field, its type (so a text constant can be read as that type).
struct Operand {
  Variant value;
  TFieldType type = ftUnknown;
  bool constant = false;
};

Operand ReadOperand(const Node& node, const TDataSet& dataset) {
  // A constant reports ftUnknown, which keeps Compare from converting the other side to suit it.
  if (node.op == Op::Constant) return {node.value, ftUnknown, true};
  const TField* field = dataset.FieldByName(node.name);
  return {field->Value(), field->DataType(), false};
}

// Reads a text constant as the type of the field it is compared with.
Variant Coerce(const Variant& text, TFieldType type) {
  Variant value;
  if (!ReadTextAs(type, text.AsString(), value))
    throw EDatabaseError("Invalid filter expression: '" + text.AsString() +
                         "' does not suit the field's type");
  return value;
}

Truth Compare(const Node& node, const TDataSet& dataset, TFilterOptions options) {
  Operand a = ReadOperand(*node.left, dataset), b = ReadOperand(*node.right, dataset);
  // This makes "x = NULL" unknown for every record; only IS NULL can find nulls.
  if (a.value.IsClear() || b.value.IsClear()) return Truth::Unknown;
  // Text on either side is converted when the other side is a field holding a non-text value. For
  // an integer field, Qty = '5' becomes a numeric comparison with 5 and not a comparison of
  // characters.
  if (a.value.IsString() && !b.value.IsString() && b.type != ftUnknown)
    a.value = Coerce(a.value, b.type);
  if (b.value.IsString() && !a.value.IsString() && a.type != ftUnknown)
    b.value = Coerce(b.value, a.type);
  const bool case_insensitive = options.Contains(foCaseInsensitive);
  int order;
  if (a.value.IsString() && b.value.IsString()) {
    std::string x = a.value.AsString(), y = b.value.AsString();
    if (case_insensitive) {
      x = LowerCase(x);
      y = LowerCase(y);
    }
    // 'abc*' matches every text that starts with abc.
    if (b.constant && !options.Contains(foNoPartialCompare) && !y.empty() && y.back() == '*' &&
        (node.op == Op::Eq || node.op == Op::Ne)) {
      // A value shorter than the prefix simply compares unequal. With 'ab*', the text abc starts
      // with ab, so = is true and <> is false; a lone '*' leaves an empty prefix that every
      // non-null text matches.
      y.pop_back();
      const bool starts = x.compare(0, y.size(), y) == 0;
      return (starts == (node.op == Op::Eq)) ? Truth::True : Truth::False;
    }
    order = x.compare(y);
  } else {
    order = VarCompareValues(a.value, b.value, case_insensitive);
  }
  bool result = false;
  switch (node.op) {
    case Op::Eq:
      result = order == 0;
      break;
    case Op::Ne:
      result = order != 0;
      break;
    case Op::Lt:
      result = order < 0;
      break;
    case Op::Gt:
      result = order > 0;
      break;
    case Op::Le:
      result = order <= 0;
      break;
    case Op::Ge:
      result = order >= 0;
      break;
    default:
      break;
  }
  return result ? Truth::True : Truth::False;
}

Truth Eval(const Node& node, const TDataSet& dataset, TFilterOptions options) {
  switch (node.op) {
    case Op::And: {
      const Truth l = Eval(*node.left, dataset, options);
      // False settles AND whatever the right side is, so that side is not read. Unknown does not
      // settle it: unknown AND false is still false.
      if (l == Truth::False) return l;
      const Truth r = Eval(*node.right, dataset, options);
      if (r == Truth::False) return r;
      return l == Truth::True && r == Truth::True ? Truth::True : Truth::Unknown;
    }
    case Op::Or: {
      const Truth l = Eval(*node.left, dataset, options);
      // True settles OR in the same way, while unknown must go on, since unknown OR true is true.
      if (l == Truth::True) return l;
      const Truth r = Eval(*node.right, dataset, options);
      if (r == Truth::True) return r;
      return l == Truth::False && r == Truth::False ? Truth::False : Truth::Unknown;
    }
    case Op::Not:
      return Negate(Eval(*node.left, dataset, options));
    case Op::IsNull:
    case Op::IsNotNull: {
      // Reads the operand directly and not through Compare, so the answer is always true or false,
      // never unknown.
      const bool null = ReadOperand(*node.left, dataset).value.IsClear();
      return null == (node.op == Op::IsNull) ? Truth::True : Truth::False;
    }
    case Op::Field:
    case Op::Constant: {
      // A lone operand counts as a Boolean condition.
      const Variant value = ReadOperand(node, dataset).value;
      if (value.IsClear()) return Truth::Unknown;
      return value.AsBoolean() ? Truth::True : Truth::False;
    }
    default:
      return Compare(node, dataset, options);
  }
}

}  // namespace

// The value is written only after a conversion succeeds, so a false result leaves the caller's
// variant as it was.
bool ReadTextAs(TFieldType type, const std::string& text, Variant& value) {
  TDateTime date;
  switch (type) {
    case ftDate:
      if (!TryStrToDate(text, date)) return false;
      value = Variant::FromDate(date);
      return true;
    case ftTime:
      if (!TryStrToTime(text, date)) return false;
      value = Variant::FromDate(date);
      return true;
    case ftDateTime:
      if (!TryStrToDateTime(text, date)) return false;
      value = Variant::FromDate(date);
      return true;
    case ftBoolean: {
      bool b;
      if (!TryStrToBool(text, b)) return false;
      value = Variant(b);
      return true;
    }
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: {
      // Whole numbers stay whole: a double holds them exactly only up to 2^53.
      int64_t whole;
      // Text that is no whole number falls through to the floating-point case, so '2.5' can be
      // compared with an integer field as 2.5.
      if (TryStrToInt64(text, whole)) {
        value = Variant(static_cast<long long>(whole));
        return true;
      }
      [[fallthrough]];
    }
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      double number;
      const TFormatSettings dot;  // "." is always understood, the user's separator too
      // The point is tried first, so a text that both settings accept gets the reading with the
      // point.
      if (!TryStrToFloat(text, number, dot) && !TryStrToFloat(text, number)) return false;
      value = Variant(number);
      return true;
    }
    default:
      value = Variant(text);
      return true;
  }
}

TFilterExpression::TFilterExpression(const std::string& text, TFilterOptions options)
    : root_(Parser(text).Parse()), options_(options) {}

// Defined here because destroying root_ needs the complete Node type, which the header only
// declares.
TFilterExpression::~TFilterExpression() = default;

namespace {

void CheckFieldNames(const Node& node, const TDataSet& dataset) {
  // The lookup is made only for the exception it raises. Walking the whole tree finds unknown
  // names that Evaluate could pass over when AND or OR stops early.
  if (node.op == Op::Field) dataset.FieldByName(node.name);
  if (node.left) CheckFieldNames(*node.left, dataset);
  if (node.right) CheckFieldNames(*node.right, dataset);
}

}  // namespace

void TFilterExpression::CheckFields(const TDataSet& dataset) const {
  CheckFieldNames(*root_, dataset);
}

bool TFilterExpression::Evaluate(const TDataSet& dataset) const {
  // Unknown turns into rejection only here. Doing so deeper in the tree would let NOT turn it into
  // true: for a null x, "NOT x = 1" must stay unknown and reject the record.
  return Eval(*root_, dataset, options_) == Truth::True;
}
