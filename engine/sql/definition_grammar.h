// TDefinitionGrammar: the statements that define or maintain tables: CREATE TABLE, ALTER TABLE,
// CREATE INDEX, DROP TABLE, DROP INDEX, EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE and RENAME
// TABLE, and EXPORT and IMPORT TABLE with their text-file options. Column options, primary keys
// and table options each stand at most once and in a fixed order; table options stand inside the
// parentheses of CREATE TABLE, without commas.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/statement_grammar.h"

namespace qdb {

class TCreateField;
class TCreateIndex;

class TDefinitionGrammar : public TStatementGrammar {
 public:
  using TStatementGrammar::TStatementGrammar;

  // Starts at the token after the statement's first words; the kind is the query's.
  void Parse();

 private:
  void ParseCreateTable();
  void ParseAlterTable();
  void ParseAlterAction();
  void ParseCreateIndex();
  void ParseSingleTable();
  void ParseTextFileOptions();

  // name and data type (required or optional), sized into the field.
  void ParseColumnAndType(TCreateField& field, bool typeRequired);
  void ParseColumnOptions(TCreateField& field);
  // A DEFAULT, MIN or MAX value as text: optional sign and one constant token.
  std::string ParseColumnValue(std::string_view what);
  // [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (columns) [COMPRESS level] [NOKEYSTATS].
  TCreateIndex& ParsePrimaryKey(int32_t line, int32_t column);
  void ParseIndexColumns(TCreateIndex& index);
  void ParseIndexOptions(TCreateIndex& index);
  // The table options of CREATE and ALTER TABLE, then NOBACKUP when `alter`.
  void ParseTableOptions(bool alter);
  void ParseTextIndex();
  // A constant string of the additive level, evaluated now.
  std::string ParseConstantText();
  // The first character of a constant string; an empty one is refused.
  char ParseCharConstant();
  // A table name, or a word that ends a column list.
  bool AtColumnListEnd() const;
  bool AtPrimaryKey() const;
};

}  // namespace qdb
