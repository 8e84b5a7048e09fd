/*
 * Finds the table name and the ORDER BY fields in SQL text without a full parser. Both public
 * functions first run Tokenize, which removes comments, unquotes names and marks each token with
 * its parenthesis depth. They then look for keywords at depth zero only, so subqueries and
 * function arguments do not interfere. ReadName joins the parts of a dotted name, either whole for
 * a table or cut to the last part for a field.
 */
#include "platform/data/sql_text.h"

#include <cctype>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/string_utils.h"

namespace {

// The two flags keep quoted content from passing for a keyword: [Order] is a name, and 'from' is a
// literal.
struct Token {
  std::string text;  // names unquoted; a symbol as itself
  bool quoted_name = false;
  bool text_literal = false;
  int depth = 0;  // parentheses around it
};

// Splits SQL into names, words and one-character symbols; comments and literals are dropped
// to placeholders that match nothing.
std::vector<Token> Tokenize(const std::string& sql) {
  std::vector<Token> tokens;
  int depth = 0;
  size_t i = 0;
  auto is_name_char = [](char c) {
    // Bytes from 0x80 up count as name characters, which keeps UTF-8 letters whole. Digits do as
    // well, so a number becomes one token that IsName later rejects.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '@' ||
           c == '!' || c == '\\' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (static_cast<unsigned char>(c) <= ' ') {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      while (i < sql.size() && sql[i] != '\n' && sql[i] != '\r') ++i;
    } else if (sql.compare(i, 2, "/*") == 0) {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? sql.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::string text;
      ++i;
      while (i < sql.size()) {
        if (sql[i] == close) {
          // A doubled quote stands for one quote character, so 'it''s' yields it's. Brackets have
          // no such rule here and end at the first "]". An unclosed quote runs to the end of the
          // text.
          if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            text += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += sql[i++];
      }
      Token token{text, c != '\'', c == '\'', depth};
      tokens.push_back(token);
    } else if (is_name_char(c)) {
      const size_t start = i;
      while (i < sql.size() && is_name_char(sql[i])) ++i;
      tokens.push_back({sql.substr(start, i - start), false, false, depth});
    } else {
      // The depth drops before ")" is stored and rises after "(" is stored, so both brackets carry
      // the depth outside them. In "from (select x from B) y" the inner FROM has depth 1.
      if (c == ')') --depth;
      tokens.push_back({std::string(1, c), false, false, depth});
      if (c == '(') ++depth;
      ++i;
    }
  }
  return tokens;
}

bool IsWord(const Token& token, const char* word) {
  return !token.quoted_name && !token.text_literal && SameText(token.text, word);
}

// The quoted case must be tested before the first character is read, since a quoted name may be
// empty; an unquoted token has at least one character.
bool IsName(const Token& token) {
  if (token.text_literal) return false;
  if (token.quoted_name) return true;
  const unsigned char first = static_cast<unsigned char>(token.text[0]);
  return std::isalpha(first) || first == '_' || first >= 0x80;
}

// The name starting at tokens[i], with "a.b.c" read as one qualified name; i moves past it.
std::string ReadName(const std::vector<Token>& tokens, size_t& i, bool keep_last_part) {
  std::string name = tokens[i++].text;
  while (i + 1 < tokens.size() && tokens[i].text == "." && IsName(tokens[i + 1])) {
    name = keep_last_part ? tokens[i + 1].text : name + "." + tokens[i + 1].text;
    i += 2;
  }
  return name;
}

}  // namespace

// For "select (select max(x) from B) from A" the inner FROM is passed over and the result is A.
std::string GetTableNameFromSQL(const std::string& sql) {
  const std::vector<Token> tokens = Tokenize(sql);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].depth != 0) continue;
    const bool takes_next =
        IsWord(tokens[i], "FROM") || IsWord(tokens[i], "UPDATE") || IsWord(tokens[i], "INTO");
    if (takes_next && i + 1 < tokens.size() && IsName(tokens[i + 1])) {
      size_t at = i + 1;
      return ReadName(tokens, at, false);
    }
  }
  return {};
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& sql, const TDataSet& dataset) {
  const std::vector<Token> tokens = Tokenize(sql);
  size_t start = tokens.size();
  // There is no break, so the last ORDER BY at depth zero wins. One inside parentheses, as in a
  // window function, is ignored.
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].depth == 0 && IsWord(tokens[i], "ORDER") && IsWord(tokens[i + 1], "BY"))
      start = i + 2;
  if (start >= tokens.size()) return nullptr;
  std::vector<std::string> fields, descending;
  size_t i = start;
  while (i < tokens.size() && tokens[i].text != ";") {
    if (!IsName(tokens[i])) return nullptr;
    const std::string name = ReadName(tokens, i, true);
    TField* field = dataset.FindField(name);
    if (field == nullptr) return nullptr;
    // Stores the dataset's own spelling of the name. "order by o.name desc, id" on fields Name and
    // ID gives Fields "Name;ID" and DescFields "Name".
    fields.push_back(field->FieldName());
    if (i < tokens.size() && (IsWord(tokens[i], "ASC") || IsWord(tokens[i], "DESC"))) {
      if (IsWord(tokens[i], "DESC")) descending.push_back(field->FieldName());
      ++i;
    }
    if (i < tokens.size() && tokens[i].text == ",")
      ++i;
    else
      break;
  }
  if (fields.empty()) return nullptr;
  auto index = std::make_unique<TIndexDef>();
  std::string joined;
  for (const std::string& name : fields) joined += (joined.empty() ? "" : ";") + name;
  index->SetFields(joined);
  std::string desc;
  for (const std::string& name : descending) desc += (desc.empty() ? "" : ";") + name;
  index->SetDescFields(desc);
  return index;
}
