/*
 * Runs a script of SQL statements against a database in a scratch folder and collects each unmet
 * expectation as text. One pass over the lines makes tables, holds "?" values until the next
 * statement takes them, and gathers a statement with the expectation lines after it into a step. A
 * step runs as soon as it is read, so later statements see its changes. Results are compared as
 * text, so the column separator and the canonical column text are part of the script format. An
 * unmet expectation does not stop the run; a statement without its closing ";" does.
 */
#include "tests/engine/sql/sql_script.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/base/engine_error.h"
#include "engine/base/field_definition.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/index_definition.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::sql_testing {

namespace {

// Splits the "?" values and joins the columns of a result row, so both use one layout; a quoted
// value that contains these three characters is split as well.
constexpr std::string_view kColumnSeparator = " | ";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> SplitColumns(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(kColumnSeparator, start);
    // On the last part the position is npos, and substr cuts the huge count down to the end of the
    // text. For " 1 | 'um'" the separator is found at 2, giving "1", and the next search starts at
    // 5.
    parts.push_back(Trim(text.substr(start, at - start)));
    if (at == std::string::npos) return parts;
    start = at + kColumnSeparator.size();
  }
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// A column of @table: "name:TYPE[:KEY]".
TFieldDefinition ColumnOf(const std::string& text, bool& key) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
  if (parts.size() < 2) throw std::runtime_error("a column is name:TYPE[:KEY], not " + text);
  key = parts.size() > 2 && Upper(parts[2]) == "KEY";
  TFieldDefinition field;
  field.FieldName = parts[0];
  const std::string type = Upper(parts[1]);
  static const std::vector<std::pair<std::string, uint8_t>> kTypes = {
      {"INTEGER", kTypeInteger}, {"SMALLINT", kTypeSmallInt}, {"LARGEINT", kTypeLargeInt},
      {"FLOAT", kTypeFloat},     {"BOOLEAN", kTypeBoolean},   {"DATE", kTypeDate},
      {"TIME", kTypeTime},       {"TIMESTAMP", kTypeTimeStamp}};
  for (const auto& [name, code] : kTypes)
    if (type == name) field.DataType = code;
  if (type == "MEMO" || type == "BLOB") {
    field.DataType = kTypeBlob;
    if (type == "MEMO") field.SubType = kSubTypeMemo;
  } else if (type.rfind("VARCHAR(", 0) == 0 && type.back() == ')') {
    field.DataType = kTypeString;
    // For VARCHAR(20) the text from position 8 is "20)", and stoi stops at the bracket; without
    // digits it throws, which Run reports like an unknown type.
    field.Length = static_cast<uint16_t>(std::stoi(type.substr(8)));
  }
  // A type of 0 here means that no name above matched; the exception reaches Run, which reports it
  // at the @table line.
  if (field.DataType == 0) throw std::runtime_error("unknown column type " + parts[1]);
  return field;
}

// The "?" values of a statement laid out as the statement expects them: each value after its
// null byte, described by its definition.
class TParameterValues {
 public:
  // Works in two passes: each text becomes a type and its bytes, then the fields are laid out in
  // one record. The order of the tests matters: TRUE and FALSE contain an E and must be recognised
  // before numbers, and a quoted 'NULL' stays text because its quotes are still there.
  explicit TParameterValues(const std::string& line) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> values;
    for (const std::string& text : SplitColumns(line)) {
      std::vector<uint8_t> bytes;
      uint8_t type = kTypeString;
      if (Upper(text) == "NULL") {
        // A NULL goes in as a string field of one zero byte; its null byte in the record tells
        // that it is blank.
        bytes.assign(1, 0);
        nulls_.push_back(true);
      } else {
        nulls_.push_back(false);
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
          bytes.assign(text.begin() + 1, text.end() - 1);
          bytes.push_back(0);
        } else if (Upper(text) == "TRUE" || Upper(text) == "FALSE") {
          type = kTypeBoolean;
          const int16_t value = Upper(text) == "TRUE" ? 1 : 0;
          bytes.resize(sizeof value);
          std::memcpy(bytes.data(), &value, sizeof value);
        } else if (text.find_first_of(".eE") == std::string::npos) {
          type = kTypeInteger;
          const auto value = static_cast<int32_t>(std::stol(text));
          bytes.resize(sizeof value);
          std::memcpy(bytes.data(), &value, sizeof value);
        } else {
          type = kTypeFloat;
          const double value = std::stod(text);
          bytes.resize(sizeof value);
          std::memcpy(bytes.data(), &value, sizeof value);
        }
      }
      values.emplace_back(type, std::move(bytes));
    }
    for (size_t i = 0; i < values.size(); ++i) {
      auto field = std::make_unique<TFieldDefinition>();
      field->FieldNum = static_cast<uint16_t>(i + 1);
      field->DataType = values[i].first;
      field->DataSize = static_cast<uint16_t>(values[i].second.size());
      // The offset is that of the null byte, not of the value. For "1 | 'um'" field 1 has offset 0
      // and size 4, field 2 has offset 5 and size 3 with its closing zero, and the record is 9
      // bytes long.
      field->Offset = static_cast<uint16_t>(record_.size());
      record_.push_back(nulls_[i] ? 0 : 1);
      record_.insert(record_.end(), values[i].second.begin(), values[i].second.end());
      pointers_.push_back(field.get());
      fields_.push_back(std::move(field));
    }
  }

  // The definitions pointed to belong to this object, so it must live until the statement has run;
  // the step that owns it does.
  TStatementParameterValues Values() const { return {pointers_, record_}; }

 private:
  std::vector<std::unique_ptr<TFieldDefinition>> fields_;
  std::vector<const TFieldDefinition*> pointers_;
  std::vector<uint8_t> record_;
  std::vector<bool> nulls_;
};

// A statement of the script with what it must give.
struct TScriptStep {
  int32_t line = 0;
  std::string text;
  std::unique_ptr<TParameterValues> parameters;
  bool expectsRowsAffected = false;
  int32_t rowsAffected = 0;
  bool expectsError = false;
  uint16_t errorCode = 0;
  std::string errorMessage;
  bool anyOrder = false;
  // Each expected row with its line.
  std::vector<std::pair<int32_t, std::string>> rows;
};

// The canonical text of one column of a result row.
std::string ColumnText(TDataCursor& result, uint16_t field, uint8_t* row) {
  const TFieldDefinition& definition = result.GetFieldDefinitionByNumber(field);
  if (definition.DataType == kTypeBlob) {
    const int32_t size = result.OpenBlob(field, row, bmRead);
    std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
    if (size > 0) result.GetBlob(field, row, 0, bytes.data(), size);
    result.FreeBlob(field, row);
    // A blob of size zero or less counts as NULL, so an empty memo and a blank one look the same
    // in a script.
    return size > 0 ? bytes : "NULL";
  }
  // ConvertValue works in place, so the buffer must hold the larger of the raw value and its text;
  // one more zero byte ends the string.
  std::vector<uint8_t> value(std::max<size_t>(definition.DataSize, kConversionBufferSize) + 1, 0);
  if (result.GetField(field, row, value.data())) return "NULL";
  if (definition.DataType != kTypeString &&
      !ConvertValue(definition.DataType, definition.DataSize, definition.DataDecimals,
                    kTypeString, kConversionBufferSize, 0, value.data()))
    return "<no text>";
  return reinterpret_cast<const char*>(value.data());
}

// The message of an SQL error; for another engine error, which names its table or index
// instead, its whole text after "QDB Engine Error # <code> ".
std::string MessageOf(const EQDBEngineError& e) {
  if (!e.ErrorMessage().empty()) return e.ErrorMessage();
  const std::string text = e.what();
  const std::string prefix = "QDB Engine Error # " + std::to_string(e.ErrorCode()) + " ";
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

class TScriptRun {
 public:
  explicit TScriptRun(std::string path) : path_(std::move(path)) {
    // Lock waits short enough that a refused lock fails at once, as in the other engine tests.
    TDataEngine& engine = GetDataEngine();
    engine.ReadLockRetries = 20;
    engine.WriteLockRetries = 20;
    engine.TransLockRetries = 20;
    engine.ReadLockWaitTime = 3;
    engine.WriteLockWaitTime = 3;
    engine.TransLockWaitTime = 3;
    if (!engine.Initialized()) engine.Initialize("qdb.lck");
    session_ = std::make_unique<TDataSession>(&engine);
    session_->SetLockRetries(3);
    session_->SetLockWait(5);
    session_->SetPrivateDirectory(private_.Path());
    directory_ = session_->OpenDataDirectory("Script", folder_.Path(), false, false);
  }

  std::vector<std::string> Run() {
    std::ifstream in(path_);
    if (!in) return {path_ + ":0: the script cannot be read"};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    size_t i = 0;
    std::unique_ptr<TParameterValues> parameters;
    while (i < lines.size()) {
      const std::string line = Trim(lines[i]);
      const auto number = static_cast<int32_t>(i + 1);
      // Comments and blank lines are skipped only here, between steps: inside a statement they
      // become part of its text, and after it they end its expectation lines.
      if (line.empty() || line.rfind("--", 0) == 0) {
        ++i;
        continue;
      }
      try {
        if (line.rfind("@table ", 0) == 0) {
          MakeTable(line.substr(7));
          ++i;
          continue;
        }
        if (line.rfind("? ", 0) == 0 || line == "?") {
          parameters = std::make_unique<TParameterValues>(line.substr(1));
          ++i;
          continue;
        }
      } catch (const std::exception& e) {
        Fail(number, e.what());
        ++i;
        continue;
      }
      TScriptStep step;
      step.line = number;
      // The move leaves the variable empty, so the values serve this one statement and not the
      // next.
      step.parameters = std::move(parameters);
      for (;;) {
        const std::string part = Trim(lines[i++]);
        step.text += (step.text.empty() ? "" : "\n") + part;
        // A ";" closes the statement only at the end of a line; one inside a line, as in LIST(n,
        // ';'), does not.
        if (!part.empty() && part.back() == ';') {
          step.text.pop_back();
          break;
        }
        if (i == lines.size()) {
          Fail(step.line, "the statement has no closing \";\"");
          return failures_;
        }
      }
      // Stops at the first line that is no expectation without consuming it; the outer loop then
      // reads it as the start of the next step.
      for (; i < lines.size(); ++i) {
        const std::string expectation = Trim(lines[i]);
        const auto at = static_cast<int32_t>(i + 1);
        if (expectation.rfind("= ", 0) == 0) {
          step.expectsRowsAffected = true;
          step.rowsAffected = std::stoi(expectation.substr(2));
        } else if (expectation.rfind("! ", 0) == 0) {
          step.expectsError = true;
          const std::string rest = expectation.substr(2);
          // For "! 11950 nada" the space is at 5, giving code 11950 and message "nada"; without a
          // space the expected message is empty, and the engine's must then be empty too.
          const size_t space = rest.find(' ');
          step.errorCode = static_cast<uint16_t>(std::stoi(rest.substr(0, space)));
          step.errorMessage = space == std::string::npos ? "" : rest.substr(space + 1);
        } else if (expectation == "~") {
          step.anyOrder = true;
        } else if (expectation.rfind("> ", 0) == 0 || expectation == ">") {
          // Trim has already taken the blank after a lone ">", which stands for a row whose text
          // is empty.
          step.rows.emplace_back(at, expectation.size() > 2 ? expectation.substr(2) : "");
        } else {
          break;
        }
      }
      RunStep(step);
    }
    return failures_;
  }

 private:
  void Fail(int32_t line, const std::string& what) {
    failures_.push_back(path_ + ":" + std::to_string(line) + ": " + what);
  }

  void MakeTable(const std::string& text) {
    std::stringstream in(text);
    std::string name;
    in >> name;
    std::vector<TFieldDefinition> fields;
    std::vector<uint16_t> keys;
    for (std::string column; in >> column;) {
      bool key = false;
      fields.push_back(ColumnOf(column, key));
      fields.back().FieldNum = static_cast<uint16_t>(fields.size());
      if (key) keys.push_back(fields.back().FieldNum);
    }
    TIndexDefinitionSlots indexes{};
    // Slot 0 is the primary index, with its key fields in the order of their columns; without a
    // KEY column the slots stay as they are.
    if (!keys.empty()) {
      indexes[0].KeyUnique = true;
      indexes[0].KeyFieldCount = static_cast<uint8_t>(keys.size());
      for (size_t k = 0; k < keys.size(); ++k) indexes[0].KeyFields[k] = keys[k];
    }
    TDataCursor& cursor = *TDataCursor::Create(*directory_);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    TNewTableSettings settings;
    settings.OverwriteExisting = true;
    try {
      cursor.CreateTable(settings, fields, 0, indexes);
    } catch (...) {
      directory_->FreeDataCursor(&cursor);
      throw;
    }
    directory_->FreeDataCursor(&cursor);
  }

  void RunStep(const TScriptStep& step) {
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    std::vector<std::string> rows;
    int32_t rowsAffected = 0;
    try {
      statement->PrepareStatement(step.text, 1, 1);
      TDataCursor* result = nullptr;
      std::string plan;
      const TStatementParameterValues values =
          step.parameters ? step.parameters->Values() : TStatementParameterValues{};
      statement->ExecuteStatement(result, values, false, plan);
      rowsAffected = statement->DataQuery()->RowsAffected;
      // The rows are turned into text while the statement exists; the comparison below, after it
      // is freed, needs only the strings.
      if (result != nullptr) rows = ResultRows(*result);
    } catch (const EQDBEngineError& e) {
      directory_->FreeQueryStatement(statement);
      const std::string message = MessageOf(e);
      if (!step.expectsError) {
        Fail(step.line, "error " + std::to_string(e.ErrorCode()) + " " + message);
      } else if (e.ErrorCode() != step.errorCode || message != step.errorMessage) {
        Fail(step.line, "expected error " + std::to_string(step.errorCode) + " " +
                            step.errorMessage + "\n  but got " + std::to_string(e.ErrorCode()) +
                            " " + message);
      }
      return;
    }
    directory_->FreeQueryStatement(statement);
    if (step.expectsError) {
      Fail(step.line, "expected error " + std::to_string(step.errorCode) + " but it succeeded");
      return;
    }
    if (step.expectsRowsAffected && rowsAffected != step.rowsAffected)
      Fail(step.line, "expected " + std::to_string(step.rowsAffected) +
                          " rows affected but got " + std::to_string(rowsAffected));
    // Without ">" lines the result is not compared at all, so an empty result has to be asked for
    // with "= 0".
    if (step.rows.empty()) return;
    std::vector<std::pair<int32_t, std::string>> expected = step.rows;
    if (step.anyOrder) {
      std::sort(rows.begin(), rows.end());
      // Both sides are sorted by text and paired by rank. The stable sort keeps equal expected
      // rows in script order, so a failure names a predictable line.
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
    }
    // Runs to the longer list so that missing and extra rows both show. One gap can give two
    // failures: for expected 1, 2, 3 and got 1, 3, row 2 is compared with 3, and then 3 is
    // reported missing.
    for (size_t r = 0; r < std::max(rows.size(), expected.size()); ++r) {
      if (r >= expected.size()) {
        Fail(step.line, "an extra row: " + rows[r]);
      } else if (r >= rows.size()) {
        Fail(expected[r].first, "the row is missing: " + expected[r].second);
      } else if (rows[r] != expected[r].second) {
        Fail(expected[r].first, "expected row " + expected[r].second + "\n  but got " + rows[r]);
      }
    }
  }

  static std::vector<std::string> ResultRows(TDataCursor& result) {
    std::vector<std::string> rows;
    std::vector<uint8_t> row(result.RecordSize(), 0);
    result.SetToBegin();
    while (result.GetNextRecord(row.data()) == 0) {
      std::string line;
      for (uint16_t f = 1; f <= result.FieldCount(); ++f) {
        if (f > 1) line += kColumnSeparator;
        line += ColumnText(result, f, row.data());
      }
      rows.push_back(line);
    }
    return rows;
  }

  std::string path_;
  // Declared before the session, so both folders are destroyed after it and still exist while it
  // closes.
  TScratchFolder folder_;
  TScratchFolder private_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  std::vector<std::string> failures_;
};

}  // namespace

std::vector<std::string> RunSqlScript(const std::string& path) {
  return TScriptRun(path).Run();
}

}  // namespace qdb::sql_testing
