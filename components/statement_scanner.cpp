/*
 * Cuts SQL text into statements in one forward pass, with Next choosing a helper by the character
 * at pos_. The helpers append to the statement's text and move pos_ on, so each call of Next
 * continues where the last one stopped. A caller repeats Next until AtEnd.
 */
#include "components/statement_scanner.h"

#include "components/qdb_params.h"

namespace qdb {

namespace {

bool IsBlank(char c) {
  // Control characters count as blanks too. The cast matters where char is signed: bytes from 128
  // would be negative there and pass as blanks.
  return static_cast<unsigned char>(c) <= 32;
}

bool IsNameChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' ||
         b == '!' || b == '$' || b == '@' || (b >= 128 && b <= 254);
}

}  // namespace

void TStatementScanner::CopyChar(std::string& out) {
  const char c = sql_[pos_++];
  out += c;
  // A CR LF pair is taken in one step so that it counts as one line, like a lone CR or a lone LF.
  if (c == '\r' && pos_ < sql_.size() && sql_[pos_] == '\n') out += sql_[pos_++];
  if (c == '\r' || c == '\n') {
    ++line_;
    lineStart_ = pos_;
  }
}

void TStatementScanner::SkipBlanksAndComments(std::string& out) {
  for (;;) {
    while (pos_ < sql_.size() && IsBlank(sql_[pos_])) CopyChar(out);
    // pos_ may equal the text's size here; compare accepts that position and finds no match.
    if (sql_.compare(pos_, 2, "--") == 0) {
      while (pos_ < sql_.size() && sql_[pos_] != '\r' && sql_[pos_] != '\n') out += sql_[pos_++];
      continue;
    }
    if (sql_.compare(pos_, 2, "/*") == 0) {
      out += "/*";
      pos_ += 2;
      // The comment's text goes to a throwaway string because CopyChar still has to count its line
      // breaks. An unclosed comment runs to the end of the text and leaves only its opening mark.
      std::string dropped;
      while (pos_ < sql_.size() && sql_.compare(pos_, 2, "*/") != 0) CopyChar(dropped);
      if (pos_ < sql_.size()) {
        out += "*/";
        pos_ += 2;
      }
      continue;
    }
    return;
  }
}

void TStatementScanner::CopyQuoted(std::string& out, char close) {
  out += sql_[pos_++];
  while (pos_ < sql_.size()) {
    const char c = sql_[pos_++];
    out += c;
    if (c != close) continue;
    // A doubled quote stays inside the literal, so 'it''s' is copied as one piece. Brackets have
    // no such doubling and end at the first closing one.
    if (close != ']' && pos_ < sql_.size() && sql_[pos_] == close) {
      out += sql_[pos_++];
      continue;
    }
    return;
  }
}

std::string TStatementScanner::ReadParamName() {
  std::string name;
  if (pos_ < sql_.size() && sql_[pos_] == '"') {
    ++pos_;
    while (pos_ < sql_.size()) {
      const char c = sql_[pos_++];
      if (c != '"') {
        name += c;
      } else if (pos_ < sql_.size() && sql_[pos_] == '"') {
        name += '"';
        ++pos_;
      } else {
        break;
      }
    }
    return name;
  }
  if (pos_ < sql_.size() && sql_[pos_] == '[') {
    ++pos_;
    while (pos_ < sql_.size() && sql_[pos_] != ']') name += sql_[pos_++];
    if (pos_ < sql_.size()) ++pos_;
    return name;
  }
  while (pos_ < sql_.size() && IsNameChar(sql_[pos_])) name += sql_[pos_++];
  return name;
}

TScannedStatement TStatementScanner::Next(TQDBParams* params) {
  if (params) params->Clear();
  TScannedStatement result;
  result.StartLine = line_;
  result.StartColumn = static_cast<int>(pos_ - lineStart_) + 1;
  std::string& text = result.Text;
  while (pos_ < sql_.size()) {
    SkipBlanksAndComments(text);
    if (pos_ >= sql_.size()) break;
    const char c = sql_[pos_];
    if (c == '\'' || c == '"') {
      CopyQuoted(text, c);
    } else if (c == '[') {
      CopyQuoted(text, ']');
    } else if (c == ':') {
      ++pos_;
      const std::string name = ReadParamName();
      // The "?" below is written even when no name follows the colon. "a = :x AND b = :x" becomes
      // "a = ? AND b = ?" with two parameters named x.
      if (params && !name.empty()) static_cast<TQDBParam*>(params->Add())->SetName(name);
      text += '?';
    } else if (c == ';') {
      ++pos_;
      // Blanks and comments after the ";" go to the statement just ended, so the next one starts
      // at its first real character and AtEnd holds after a final ";".
      SkipBlanksAndComments(text);
      break;
    } else {
      CopyChar(text);
    }
  }
  return result;
}

}  // namespace qdb
