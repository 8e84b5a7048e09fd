/*
 * Parses the statements that define, maintain, export or import tables, and fills the query object
 * with what they say; nothing is executed here. Parse picks a routine by the query type, which
 * must be set beforehand. CREATE TABLE, ALTER TABLE and CREATE INDEX collect their columns and
 * indexes in CreateFields and CreateIndexes in statement order, while the other kinds set plain
 * members of the query. Options are tested one after another in a fixed order, so one written out
 * of turn stays unread and meets the caller's next check. Many options also raise a Set flag,
 * which tells a given value from one left at its initial state.
 */
#include "engine/sql/definition_grammar.h"

#include <memory>
#include <sstream>

#include "engine/base/char_classes.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

// The words that end the column list of CREATE TABLE where a column would start.
constexpr std::string_view kColumnListEnds[] = {
    "CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "INDEX",
    "BLOB",       "LOCALE",  "ENCRYPTED", "USER", "LAST"};

// Words after REDEFINE's column (and type) that are not a new column name.
constexpr std::string_view kNotANewName[] = {
    "AT",      "DESCRIPTION", "NOT",     "NULLABLE", "DEFAULT", "MIN",     "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS", "TEXT",    "STOP",    "SPACE",   "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",   "LAST",    "NOBACKUP"};

// Words that DEFAULT, MIN and MAX take besides strings and numbers. ParseColumnValue keeps them as
// text, so CURRENT_DATE is not turned into a date while the statement is parsed.
constexpr std::string_view kColumnValueWords[] = {
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"};

}  // namespace

void TDefinitionGrammar::Parse() {
  switch (query_.QueryType) {
    case skCreateTable:
      ParseCreateTable();
      break;
    case skAlterTable:
      ParseAlterTable();
      break;
    case skCreateIndex:
      ParseCreateIndex();
      break;
    default:
      ParseSingleTable();
      break;
  }
}

bool TDefinitionGrammar::AtColumnListEnd() const {
  if (parser_.CheckToken(')')) return true;
  for (std::string_view word : kColumnListEnds)
    if (IsWord(word)) return true;
  return false;
}

// Looks ahead without consuming anything, so that ParsePrimaryKey can still read the words in its
// own order and its callers can pass the position of the first one.
bool TDefinitionGrammar::AtPrimaryKey() const {
  return IsWord("CONSTRAINT") || IsWord("UNIQUE") || IsWord("NOCASE") || IsWord("PRIMARY");
}

void TDefinitionGrammar::ParseCreateTable() {
  query_.IfNotExists = ParseIfNotExists();
  query_.ResultTableName = ParseTableName();
  Require('(');
  // The end is tested before each column because a comma may also lead to the key: in (id INTEGER,
  // PRIMARY KEY (id)) the loop reads id, skips the comma and stops at PRIMARY.
  while (!AtColumnListEnd()) {
    auto field = std::make_unique<TCreateField>(&query_);
    ParseColumnAndType(*field, true);
    TCreateField& added = *field;
    // The query owns the field from here on. The reference taken before the move stays valid,
    // since only the pointer moves and not the field.
    query_.CreateFields.push_back(std::move(field));
    ParseColumnOptions(added);
    if (!parser_.SkipToken(',')) break;
  }
  if (AtPrimaryKey()) ParsePrimaryKey(parser_.CurLine(), parser_.CurColumn());
  // Table options stand inside the parentheses, after the key and with no comma before them, which
  // is why the closing one is required only afterwards.
  ParseTableOptions(false);
  Require(')');
  ParseEndOfStatement();
}

// Reads a column name and its type into the field. With typeRequired false the type may be
// missing; then only the name, its tokens and its text are set, and DataType keeps its initial
// value, which ParseAlterAction relies on.
void TDefinitionGrammar::ParseColumnAndType(TCreateField& field, bool typeRequired) {
  const size_t start = parser_.TokenStart();
  TParsedExpression column = ParseColumnName();
  // Refers to the token itself, not to the pointer that holds it, so it can still be used after
  // the tokens have moved into the field.
  TExpToken& typed = *column.tokens;
  field.FieldName = typed.FieldName;
  field.ExpressionTokens = std::move(column.tokens);
  const bool hasType = parser_.ParseDataTypeExpression(typed, {}, !typeRequired);
  // Taken after the type has been read, so the text runs from the column name to the end of the
  // type.
  field.ExpressionLiteral = TextSince(start);
  if (!hasType) return;
  verifier_.VerifyDataTypeToken(typed);
  field.DataType = typed.DataType;
  field.SubType = typed.SubType;
  // A string's size counts its terminating zero.
  if (typed.DataType == kTypeString)
    field.Length = static_cast<uint16_t>(typed.DataSize() - 1);
  else if (typed.DataType == kTypeBytes || typed.DataType == kTypeVarBytes)
    field.Length = static_cast<uint16_t>(typed.DataSize());
  else if (typed.DataType == kTypeBcd)
    field.Decimals = typed.DataDecimals;
}

// Reads the options behind a column, each at most once and in this order: after DEFAULT, a NOT
// NULL is no longer recognised and is left to the caller.
void TDefinitionGrammar::ParseColumnOptions(TCreateField& field) {
  if (SkipWord("DESCRIPTION")) {
    field.Description = ParseDescription();
    field.DescriptionSet = true;
  }
  // RequiredSet is raised for NOT NULL and NULLABLE alike, so that an explicit NULLABLE can be
  // told from a column that says nothing.
  if (SkipWord("NOT")) {
    RequireWord("NULL");
    field.Required = true;
    field.RequiredSet = true;
  } else if (SkipWord("NULLABLE")) {
    field.Required = false;
    field.RequiredSet = true;
  }
  // A key declared on the column becomes an ordinary one-column entry in CreateIndexes. UNIQUE
  // names the index after the column; PRIMARY KEY leaves it unnamed.
  if (IsWord("PRIMARY") || IsWord("UNIQUE")) {
    auto index = std::make_unique<TCreateIndex>(&query_);
    index->Line = parser_.CurLine();
    index->Column = parser_.CurColumn();
    if (SkipWord("PRIMARY")) {
      RequireWord("KEY");
    } else {
      parser_.NextToken();
      index->IndexName = field.FieldName;
      index->Unique = true;
    }
    auto indexField = std::make_unique<TCreateIndexField>(&query_);
    indexField->FieldName = field.FieldName;
    indexField->ExpressionLiteral = field.FieldName;
    index->FieldsList.push_back(std::move(indexField));
    query_.CreateIndexes.push_back(std::move(index));
  }
  if (SkipWord("DEFAULT")) {
    field.DefaultValue = ParseColumnValue("default expression");
    field.DefaultValueSet = true;
  }
  if (SkipWord("MIN") || SkipWord("MINIMUM")) {
    field.MinimumValue = ParseColumnValue("minimum expression");
    field.MinimumValueSet = true;
  }
  if (SkipWord("MAX") || SkipWord("MAXIMUM")) {
    field.MaximumValue = ParseColumnValue("maximum expression");
    field.MaximumValueSet = true;
  }
  if (SkipWord("CHARCASE")) {
    if (SkipWord("UPPER"))
      field.CharCase = 2;
    else if (SkipWord("LOWER"))
      field.CharCase = 1;
    else if (SkipWord("NOCHANGE"))
      field.CharCase = 0;
    else
      Expected("UPPER, LOWER, or NOCHANGE");
    field.CharCaseSet = true;
  }
  if (SkipWord("COMPRESS")) {
    field.Compression = static_cast<uint8_t>(ParseInteger(0xFF));
    field.CompressionSet = true;
  }
}

// Returns the constant as text, without converting it to the column's type. The sign is a token of
// its own and is put back in front: -5 arrives as '-' and 5 and is returned as "-5".
std::string TDefinitionGrammar::ParseColumnValue(std::string_view what) {
  std::string sign;
  if (parser_.CheckToken('+') || parser_.CheckToken('-')) {
    sign = std::string(1, parser_.Token());
    parser_.NextToken();
  }
  bool constant = parser_.TokenIsString() || parser_.CheckToken(TExpressionParser::tkInteger) ||
                  parser_.CheckToken(TExpressionParser::tkFloat);
  for (std::string_view word : kColumnValueWords) constant = constant || IsWord(word);
  if (!constant) Expected(what);
  // The text must be fetched before NextToken, which moves the parser on to the following token.
  std::string value = sign + parser_.TokenAsString();
  parser_.NextToken();
  return value;
}

// Adds the key to the query and returns it, so that ParseAlterAction can mark it as added or
// redefined. The reference outlives growth of CreateIndexes, which holds pointers. Line and column
// come from the caller, taken before the first word is consumed.
TCreateIndex& TDefinitionGrammar::ParsePrimaryKey(int32_t line, int32_t column) {
  auto index = std::make_unique<TCreateIndex>(&query_);
  index->Line = line;
  index->Column = column;
  // The constraint's name is not kept.
  if (SkipWord("CONSTRAINT")) ParseName("constraint name");
  if (SkipWord("UNIQUE")) index->Unique = true;
  if (SkipWord("NOCASE")) index->CaseInsensitive = true;
  RequireWord("PRIMARY");
  RequireWord("KEY");
  Require('(');
  ParseIndexColumns(*index);
  Require(')');
  ParseIndexOptions(*index);
  query_.CreateIndexes.push_back(std::move(index));
  return *query_.CreateIndexes.back();
}

// Needs at least one column. The order of FieldsList is the order in which the statement names the
// columns.
void TDefinitionGrammar::ParseIndexColumns(TCreateIndex& index) {
  do {
    TParsedExpression column = ParseColumnName();
    auto field = std::make_unique<TCreateIndexField>(&query_);
    // Name and text are copied before the tokens are moved away; afterwards column.tokens no
    // longer holds them.
    field->FieldName = column.tokens->FieldName;
    field->ExpressionLiteral = column.literal;
    field->ExpressionTokens = std::move(column.tokens);
    // Without a direction the column is ascending.
    field->Descending = ParseDescending();
    index.FieldsList.push_back(std::move(field));
  } while (parser_.SkipToken(','));
}

// Both options may be missing; the index then keeps the values it was created with.
void TDefinitionGrammar::ParseIndexOptions(TCreateIndex& index) {
  if (SkipWord("COMPRESS")) {
    if (SkipWord("FULL"))
      index.CompressionLevel = 3;
    else if (SkipWord("DUPBYTE"))
      index.CompressionLevel = 1;
    else if (SkipWord("TRAILBYTE"))
      index.CompressionLevel = 2;
    else if (SkipWord("NONE"))
      index.CompressionLevel = 0;
    else
      Expected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  if (SkipWord("NOKEYSTATS")) index.NoKeyStats = true;
}

void TDefinitionGrammar::ParseTableOptions(bool alter) {
  if (IsWord("TEXT")) ParseTextIndex();
  if (SkipWord("DESCRIPTION")) {
    query_.Description = ParseDescription();
    query_.DescriptionSet = true;
  }
  if (SkipWord("INDEX")) {
    RequireWord("PAGE");
    RequireWord("SIZE");
    query_.IndexPageSize = ParseInteger();
    query_.IndexPageSizeSet = true;
  }
  if (SkipWord("BLOB")) {
    RequireWord("BLOCK");
    RequireWord("SIZE");
    query_.BlobBlockSize = ParseInteger();
    query_.BlobBlockSizeSet = true;
  }
  ParseLocaleOption();
  ParseEncryptionOption();
  // Major and minor version may both be given, in either order.
  for (int versions = 0; versions < 2 && SkipWord("USER"); ++versions) {
    if (SkipWord("MAJOR")) {
      RequireWord("VERSION");
      // The limits passed to ParseInteger match the types cast to: 32767 fits the signed major
      // version and 65535 the unsigned minor one.
      query_.UserMajorVersion = static_cast<int16_t>(ParseInteger(0x7FFF));
      query_.UserMajorVersionSet = true;
    } else if (SkipWord("MINOR")) {
      RequireWord("VERSION");
      query_.UserMinorVersion = static_cast<uint16_t>(ParseInteger(0xFFFF));
      query_.UserMinorVersionSet = true;
    } else {
      Expected("MAJOR or MINOR");
    }
  }
  if (SkipWord("LAST")) {
    RequireWord("AUTOINC");
    query_.LastAutoIncValue = static_cast<uint32_t>(ParseInteger());
    // ExecuteAlterTable returns early while StructureAltered is false, so a new LAST AUTOINC has
    // to count as a change even when no column is touched.
    query_.StructureAltered = true;
  }
  // In CREATE TABLE the word is not consumed, and the closing parenthesis required next meets it
  // instead.
  if (alter && SkipWord("NOBACKUP")) query_.NoBackup = true;
}

// The text index is kept in TextIndex, apart from CreateIndexes, and its column list may be empty.
// The three character and word options are read only behind TEXT INDEX. If one of them is given,
// TableSettings hands over all three, the others with whatever the query holds.
void TDefinitionGrammar::ParseTextIndex() {
  auto index = std::make_unique<TCreateIndex>(&query_);
  index->Line = parser_.CurLine();
  index->Column = parser_.CurColumn();
  index->TextIndex = true;
  RequireWord("TEXT");
  RequireWord("INDEX");
  Require('(');
  if (!parser_.CheckToken(')')) ParseIndexColumns(*index);
  Require(')');
  query_.TextIndex = std::move(index);
  if (SkipWord("STOP")) {
    RequireWord("WORDS");
    std::istringstream words(ParseConstantText());
    // Splitting at single spaces yields empty pieces where spaces are doubled: "the  and" gives
    // "the", "" and "and", and the empty one is dropped.
    query_.StopWords.clear();
    for (std::string word; std::getline(words, word, ' ');)
      if (!word.empty()) query_.StopWords.push_back(word);
    query_.StopWordsSet = true;
  }
  if (SkipWord("SPACE")) {
    RequireWord("CHARS");
    query_.SpaceChars = StrToCharSet(ParseConstantText());
    query_.SpaceCharsSet = true;
  }
  if (SkipWord("INCLUDE")) {
    RequireWord("CHARS");
    query_.IncludeChars = StrToCharSet(ParseConstantText());
    query_.IncludeCharsSet = true;
  }
}

// Accepts an expression rather than just a literal. It is checked for columns, verified and
// required to be a string before it is evaluated; the result is read from the same token, with
// NULL giving an empty text.
std::string TDefinitionGrammar::ParseConstantText() {
  TExpTokenPtr text = ParseAdditiveExpression({}).tokens;
  // Only constants can be evaluated here: a column is refused at the column.
  if (TExpToken* column = FirstFieldToken(text.get())) verifier_.CheckConstantTokenType(*column);
  verifier_.VerifyExpression(*text, false, false);
  if (text->DataType != kTypeString) verifier_.ExpectedExpressionError(*text, "String");
  EvaluateExpression(*text, nullptr, nullptr, nullptr, 0);
  return text->IsNull ? std::string() : text->ValueAsString();
}

// Only the first character counts: ';x' gives ';'.
char TDefinitionGrammar::ParseCharConstant() {
  TExpTokenPtr constant = ParsePrimaryExpression({}).tokens;
  verifier_.CheckConstantTokenType(*constant);
  // An empty text would give the zero character, which ends every line it is used in.
  if (constant->DataType != kTypeString || constant->IsNull || constant->ValueAsString().empty())
    verifier_.ExpectedExpressionError(*constant, "String");
  return constant->ValueAsString()[0];
}

void TDefinitionGrammar::ParseAlterTable() {
  query_.IfExists = ParseIfExists();
  query_.ResultTableName = ParseTableName();
  // Each action needs its own leading word: in ADD a INTEGER, b INTEGER the loop ends at b, which
  // is not taken as a second column.
  while (IsWord("ADD") || IsWord("REDEFINE") || IsWord("DROP")) {
    ParseAlterAction();
    if (!parser_.SkipToken(',')) break;
  }
  ParseTableOptions(true);
  ParseEndOfStatement();
}

void TDefinitionGrammar::ParseAlterAction() {
  // DROP returns from both of its branches, since neither a position nor column options can follow
  // it.
  if (SkipWord("DROP")) {
    if (IsWord("CONSTRAINT") || IsWord("PRIMARY")) {
      auto index = std::make_unique<TCreateIndex>(&query_);
      index->Line = parser_.CurLine();
      index->Column = parser_.CurColumn();
      if (SkipWord("CONSTRAINT")) ParseName("constraint name");
      RequireWord("PRIMARY");
      RequireWord("KEY");
      index->DropIndex = true;
      query_.CreateIndexes.push_back(std::move(index));
      return;
    }
    SkipWord("COLUMN");
    auto field = std::make_unique<TCreateField>(&query_);
    field->OnlyIfExists = ParseIfExists();
    // The type is optional here, as the name alone identifies the column to drop.
    ParseColumnAndType(*field, false);
    field->DropField = true;
    query_.CreateFields.push_back(std::move(field));
    return;
  }
  const bool add = SkipWord("ADD");
  // ParseAlterTable calls this only at ADD, REDEFINE or DROP, so REDEFINE is what remains.
  if (!add) RequireWord("REDEFINE");
  if (AtPrimaryKey()) {
    TCreateIndex& index = ParsePrimaryKey(parser_.CurLine(), parser_.CurColumn());
    index.AddIndex = add;
    index.RedefineIndex = !add;
    return;
  }
  SkipWord("COLUMN");
  auto field = std::make_unique<TCreateField>(&query_);
  TCreateField& added = *field;
  query_.CreateFields.push_back(std::move(field));
  if (add) {
    added.AddField = true;
    added.OnlyIfNotExists = ParseIfNotExists();
    ParseColumnAndType(added, true);
  } else {
    added.RedefineField = true;
    added.OnlyIfExists = ParseIfExists();
    ParseColumnAndType(added, false);
    // Whatever follows the column and its optional type is taken as a new name, unless the action
    // or statement ends there or the word is in kNotANewName. A word absent from that list is read
    // as a name.
    bool newName = parser_.Token() != TExpressionParser::tkEnd && !parser_.CheckToken(';') &&
                   !parser_.CheckToken(',');
    for (std::string_view word : kNotANewName) newName = newName && !IsWord(word);
    if (newName) {
      // The new name's type, when given, is the column's.
      TCreateField renamed(&query_);
      ParseColumnAndType(renamed, false);
      added.NewFieldName = renamed.FieldName;
      added.NewExpressionLiteral = renamed.ExpressionLiteral;
      added.NewExpressionTokens = std::move(renamed.ExpressionTokens);
      // The four values are copied together so that no length of the first type survives: REDEFINE
      // a VARCHAR(20) b INTEGER takes everything from b. In REDEFINE a INTEGER b the second type
      // is missing, and INTEGER stays.
      if (renamed.DataType != 0) {
        added.DataType = renamed.DataType;
        added.SubType = renamed.SubType;
        added.Length = renamed.Length;
        added.Decimals = renamed.Decimals;
      }
    }
  }
  // The position comes before the column options; an AT written behind NOT NULL is not read here.
  if (SkipWord("AT")) added.AtPos = static_cast<uint16_t>(ParseInteger(0xFFFF));
  if (!parser_.CheckToken(',')) ParseColumnOptions(added);
}

void TDefinitionGrammar::ParseCreateIndex() {
  // CREATE UNIQUE and CREATE NOCASE may take the other word, in either order, before INDEX.
  if (query_.UniqueIndex || query_.NoCaseIndex) {
    if (SkipWord("UNIQUE")) query_.UniqueIndex = true;
    if (SkipWord("NOCASE")) query_.NoCaseIndex = true;
    // Required only when UNIQUE or NOCASE came first. With neither flag set, the parser must
    // already stand behind INDEX.
    RequireWord("INDEX");
  }
  query_.IfNotExists = ParseIfNotExists();
  auto index = std::make_unique<TCreateIndex>(&query_);
  index->Line = parser_.CurLine();
  index->Column = parser_.CurColumn();
  index->IndexName = ParseName("index name");
  index->Unique = query_.UniqueIndex;
  index->CaseInsensitive = query_.NoCaseIndex;
  RequireWord("ON");
  query_.ResultTableName = ParseTableName();
  Require('(');
  ParseIndexColumns(*index);
  Require(')');
  ParseIndexOptions(*index);
  query_.CreateIndexes.push_back(std::move(index));
  ParseEndOfStatement();
}

// Serves the statements that start with one table name. Kinds without a case of their own take
// nothing more, so further words reach ParseEndOfStatement.
void TDefinitionGrammar::ParseSingleTable() {
  query_.IfExists = ParseIfExists();
  query_.ResultTableName = ParseTableName();
  switch (query_.QueryType) {
    case skOptimizeTable:
      if (SkipWord("ON")) query_.ResultIndexName = ParseName("index name");
      if (SkipWord("NOBACKUP")) query_.NoBackup = true;
      break;
    case skRepairTable:
      if (SkipWord("FORCEINDEXREBUILD")) query_.ForceIndexRebuild = true;
      break;
    case skDropIndex:
      if (parser_.SkipToken('.')) query_.ResultIndexName = ParseName("index name");
      break;
    case skRenameTable:
      RequireWord("TO");
      query_.NewTableName = ParseTableName();
      break;
    case skExportTable:
    case skImportTable:
      if (SkipWord("EXCLUSIVE")) query_.ResultExclusive = true;
      // Export and import share file name and options and differ only in this word.
      RequireWord(query_.QueryType == skExportTable ? "TO" : "FROM");
      query_.ResultFileName = ParseName("file name");
      ParseTextFileOptions();
      break;
    default:
      break;
  }
  ParseEndOfStatement();
}

void TDefinitionGrammar::ParseTextFileOptions() {
  if (SkipWord("DELIMITER")) query_.Delimiter = ParseCharConstant();
  if (SkipWord("WITH")) {
    RequireWord("HEADERS");
    query_.Headers = true;
  }
  if (SkipWord("COLUMNS")) {
    Require('(');
    // The list is created only when COLUMNS is given, so a null pointer means that no columns were
    // named.
    query_.ColumnList = std::make_unique<std::vector<std::string>>();
    do {
      query_.ColumnList->push_back(ParseName("column name"));
    } while (parser_.SkipToken(','));
    Require(')');
  }
  if (SkipWord("DATE")) {
    if (!parser_.TokenIsString()) Expected("date format string");
    // The format is stored as written, without being checked here.
    query_.DateFormat = parser_.TokenAsString();
    parser_.NextToken();
  }
  if (SkipWord("TIME")) {
    if (!parser_.TokenIsString()) Expected("time format string");
    query_.TimeFormat = parser_.TokenAsString();
    parser_.NextToken();
  }
  if (SkipWord("DECIMAL")) query_.DecimalSeparator = ParseCharConstant();
}

}  // namespace qdb
