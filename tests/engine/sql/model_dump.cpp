/*
 * Turns a parsed statement into text that tests can compare. DumpQuery makes the stream and hands
 * it to a TDumper, whose Query method writes the statement kind and its flags, then the tables,
 * joins, expressions, created columns, indexes and options, and at last calls itself for nested
 * and merged queries. The helpers share one stream and one current indent: Line starts a new line,
 * and whatever is written to out_ after it stays on that line. The order of the writes is the
 * format, so moving a call changes the dumps.
 */
#include "tests/engine/sql/model_dump.h"

#include <sstream>

#include "engine/base/char_classes.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace qdb::sql_testing {

namespace {

// Indexed by the numeric value of QueryType, so the entries must keep the order of that enum.
// There are 21 of them, the bound Query tests before it indexes; a new kind needs both an entry
// here and a higher bound there.
const char* const kKindNames[] = {
    "UNKNOWN",        "SELECT",       "INSERT",        "UPDATE",       "DELETE",
    "CREATE TABLE",   "ALTER TABLE",  "EMPTY TABLE",   "OPTIMIZE TABLE", "EXPORT TABLE",
    "IMPORT TABLE",   "VERIFY TABLE", "REPAIR TABLE",  "UPGRADE TABLE", "DROP TABLE",
    "RENAME TABLE",   "CREATE INDEX", "DROP INDEX",    "START TRANSACTION", "ROLLBACK",
    "COMMIT"};
const char* const kJoinNames[] = {"NONE", "INNER", "LEFT", "RIGHT", "FULL"};
// The empty first entry only holds the place of mtNone, which Query tests for before it looks up a
// name.
const char* const kMergeNames[] = {"", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL",
                                   "EXCEPT", "EXCEPT ALL"};
// Position follows the values of CalculationType; the empty entry stands for rcNone, which Result
// does not print.
const char* const kCalculationNames[] = {"", "SUM", "RUNSUM", "MIN", "MAX", "AVG",
                                         "STDDEV", "STDDEVSUM", "COUNT", "LIST"};

class TDumper {
 public:
  // Keeps a reference to the stream, which must outlive the dumper.
  explicit TDumper(std::ostringstream& out) : out_(out) {}

  // The indent is passed by the caller and also stored in indent_, because Line and the helpers
  // read it from there.
  void Query(const TDataQuery& q, const std::string& indent) {
    indent_ = indent;
    // A value past the table prints as UNKNOWN instead of reading beyond the array.
    Line() << kKindNames[q.QueryType < 21 ? q.QueryType : 0];
    if (q.MergeType != mtNone) out_ << " (" << kMergeNames[q.MergeType] << ")";
    if (q.SubSelectType == stSubSelect) out_ << " (sub-select)";
    if (q.SubSelectType == stInsertSelect) out_ << " (insert-select)";
    if (q.UsingParentheses) out_ << " (parenthesised)";
    if (q.Identity) out_ << " @@IDENTITY";
    if (q.Distinct) out_ << " DISTINCT";
    if (q.SelectAllColumns) out_ << " all-columns";
    if (q.Joined) out_ << " joined";
    if (q.WantLiveResult) out_ << " live";
    Tables(q);
    for (const auto& join : q.JoinExpressions)
      Line() << "join " << kJoinNames[join->JoinType] << " " << join->TargetTable->AliasName()
             << " ON " << ExpressionToText(join->JoinTokens.get());
    for (const auto& field : q.ResultFields) Result(*field, "item");
    for (const auto& field : q.HiddenResultFields) Result(*field, "hidden");
    if (q.WhereTokens) Line() << "where " << ExpressionToText(q.WhereTokens.get());
    for (const auto& group : q.GroupByFields)
      Line() << "group " << Column(group->AliasName, group->FieldName, group->FieldNum);
    if (q.HavingTokens) Line() << "having " << ExpressionToText(q.HavingTokens.get());
    for (const auto& order : q.OrderByFields) {
      Line() << "order " << Column(order->AliasName, order->FieldName, order->FieldNum)
             << (order->Descending ? " DESC" : "");
      // AutoOrdered belongs to the query and not to one field, so the mark is repeated on every
      // order line.
      if (q.AutoOrdered) out_ << " (automatic)";
    }
    if (q.OrderByNoCase) Line() << "order NOCASE";
    // All update lines come before the first value line; the two lists are not interleaved.
    for (const auto& field : q.UpdateFields)
      Line() << "update " << Column(field->AliasName, field->FieldName, 0);
    for (const auto& value : q.UpdateValues)
      Line() << "value " << ExpressionToText(value->ExpressionTokens.get());
    for (const auto& field : q.CreateFields) CreateField(*field);
    for (const auto& index : q.CreateIndexes) Index(*index);
    if (q.TextIndex) Index(*q.TextIndex);
    Options(q);
    // Two more spaces for each level: a sub-select inside a sub-select of the outermost query
    // starts four spaces in.
    const std::string inner = indent + "  ";
    for (const auto& sub : q.SubQueries) Query(*sub, inner);
    for (const auto& merge : q.MergeQueries) Query(*merge, inner);
    // The recursive calls left the deeper indent in indent_; this puts back the one of the present
    // level.
    indent_ = indent;
  }

 private:
  // The line break goes before the text, not after it, so that callers can go on appending to the
  // line. It also means the whole output begins with a break, which DumpQuery cuts off.
  std::ostringstream& Line() {
    out_ << "\n" << indent_;
    return out_;
  }

  // Gives "t1.id" for alias t1 and name id, "id" without an alias, and "#2" when there is no name
  // but field number 2.
  static std::string Column(const std::string& alias, const std::string& name, uint16_t number) {
    if (name.empty()) return "#" + std::to_string(number);
    return alias.empty() ? name : alias + "." + name;
  }

  void Tables(const TDataQuery& q) {
    const std::string home = q.QueryStatement->DataDirectory().Directory();
    for (const auto& table : q.SourceTables) {
      Line() << "table " << table->TableName();
      if (table->AliasName() != table->TableName()) out_ << " AS " << table->AliasName();
      // The directory appears only when it differs from the statement's own, which keeps the path
      // of the test's directory out of the usual dump.
      if (table->DirectoryName != home) out_ << " in " << table->DirectoryName;
      out_ << " at " << table->Line << ":" << table->Column << " #" << table->OutputOrder;
      if (table->Exclusive) out_ << " EXCLUSIVE";
    }
    for (const auto& table : q.ExtraTables) Line() << "extra table " << table->TableName();
  }

  void Result(const TResultField& field, const char* label) {
    Line() << label << " " << ExpressionToText(field.ExpressionTokens.get());
    if (!field.ResultName.empty()) out_ << " -> " << field.ResultName;
    if (field.AutoResultName) out_ << " (auto)";
    if (field.CalculationType != rcNone) out_ << " " << kCalculationNames[field.CalculationType];
    if (field.CountAll) out_ << " count-all";
    if (!field.ListSeparator.empty()) out_ << " separator '" << field.ListSeparator << "'";
    if (field.IsExpression) out_ << " expression";
    if (field.IsAggregateExpression) out_ << " aggregate-expression";
    // The name is known to be non-empty here, so the 0 passed as field number is never printed.
    if (!field.IsExpression && !field.FieldName().empty())
      out_ << " column " << Column(field.AliasName, field.FieldName(), 0);
  }

  void CreateField(const TCreateField& f) {
    Line() << "column " << f.FieldName;
    if (f.AddField) out_ << " ADD";
    if (f.RedefineField) out_ << " REDEFINE";
    if (f.DropField) out_ << " DROP";
    if (!f.NewFieldName.empty()) out_ << " -> " << f.NewFieldName;
    if (f.OnlyIfExists) out_ << " if-exists";
    if (f.OnlyIfNotExists) out_ << " if-not-exists";
    // Without a data type the length and decimals are left out too, even if they are set. The int
    // casts make the codes print as numbers, where a character type would print as a letter.
    if (f.DataType != 0) {
      out_ << " type " << int(f.DataType) << "/" << int(f.SubType);
      if (f.Length != 0) out_ << " length " << f.Length;
      if (f.Decimals != 0) out_ << " decimals " << int(f.Decimals);
    }
    if (f.AtPos != 0) out_ << " AT " << f.AtPos;
    if (f.DescriptionSet) out_ << " description '" << f.Description << "'";
    // Three outcomes: nothing when the statement did not say, otherwise NOT NULL or NULLABLE. The
    // other Set flags likewise let an explicit zero or empty value show.
    if (f.RequiredSet) out_ << (f.Required ? " NOT NULL" : " NULLABLE");
    if (f.DefaultValueSet) out_ << " default " << f.DefaultValue;
    if (f.MinimumValueSet) out_ << " min " << f.MinimumValue;
    if (f.MaximumValueSet) out_ << " max " << f.MaximumValue;
    if (f.CharCaseSet) out_ << " charcase " << int(f.CharCase);
    if (f.CompressionSet) out_ << " compress " << int(f.Compression);
  }

  void Index(const TCreateIndex& index) {
    Line() << (index.TextIndex ? "text index" : "index");
    if (!index.IndexName.empty()) out_ << " " << index.IndexName;
    out_ << " (";
    for (size_t i = 0; i < index.FieldsList.size(); ++i)
      out_ << (i ? ", " : "") << index.FieldsList[i]->FieldName
           << (index.FieldsList[i]->Descending ? " DESC" : "");
    out_ << ")";
    if (index.Unique) out_ << " UNIQUE";
    if (index.CaseInsensitive) out_ << " NOCASE";
    if (index.CompressionLevel != 0) out_ << " compress " << int(index.CompressionLevel);
    if (index.NoKeyStats) out_ << " NOKEYSTATS";
    if (index.AddIndex) out_ << " ADD";
    if (index.RedefineIndex) out_ << " REDEFINE";
    if (index.DropIndex) out_ << " DROP";
    out_ << " at " << index.Line << ":" << index.Column;
  }

  void Options(const TDataQuery& q) {
    // Collected apart from out_ so that the options line can be dropped when nothing was added.
    // Each part brings its own leading space: a top of 5 with NoBackup gives "options top=5
    // nobackup".
    std::ostringstream o;
    if (!q.ResultTableName.empty()) o << " table=" << q.ResultTableName;
    if (!q.NewTableName.empty()) o << " new-table=" << q.NewTableName;
    if (!q.ResultIndexName.empty()) o << " index=" << q.ResultIndexName;
    if (!q.ResultFileName.empty()) o << " file=" << q.ResultFileName;
    if (q.ResultExclusive) o << " exclusive";
    if (q.IfExists) o << " if-exists";
    if (q.IfNotExists) o << " if-not-exists";
    if (q.UniqueIndex) o << " unique";
    if (q.NoCaseIndex) o << " nocase";
    // The unset value is -1, so an explicit top of 0 is still shown.
    if (q.TopRows != -1) o << " top=" << q.TopRows;
    if (q.LocaleSet) o << " locale=" << q.LocaleID;
    // Encryption set to off prints "encrypted=off", which a test can tell from a statement that
    // does not mention it.
    if (q.EncryptionSet) o << " encrypted=" << (q.Encrypted ? "'" + q.Password + "'" : "off");
    if (q.NoJoinOptimize) o << " nojoinoptimize";
    if (q.JoinOptimizeCosts != 0) o << " joinoptimizecosts";
    if (q.DescriptionSet) o << " description='" << q.Description << "'";
    if (q.IndexPageSizeSet) o << " index-page=" << q.IndexPageSize;
    if (q.BlobBlockSizeSet) o << " blob-block=" << q.BlobBlockSize;
    if (q.UserMajorVersionSet) o << " major=" << q.UserMajorVersion;
    if (q.UserMinorVersionSet) o << " minor=" << q.UserMinorVersion;
    if (q.LastAutoIncValue != TDataQuery::kNoLastAutoInc) o << " last-autoinc=" << q.LastAutoIncValue;
    if (q.StructureAltered) o << " altered";
    if (q.NoBackup) o << " nobackup";
    if (q.StopWordsSet) {
      o << " stop-words=";
      for (size_t i = 0; i < q.StopWords.size(); ++i) o << (i ? "|" : "") << q.StopWords[i];
    }
    if (q.SpaceCharsSet) o << " space-chars='" << CharSetToStr(q.SpaceChars) << "'";
    if (q.IncludeCharsSet) o << " include-chars='" << CharSetToStr(q.IncludeChars) << "'";
    if (q.CommitIntervalSet) o << " commit-interval=" << q.CommitInterval;
    if (q.CommitFlush) o << " flush";
    // This default and those of the date, time and decimal formats below are written out as
    // literals; if the defaults of TDataQuery change, these must follow, or every dump gains an
    // options line.
    if (q.Delimiter != ',') o << " delimiter='" << q.Delimiter << "'";
    if (q.Headers) o << " headers";
    // Tests for the presence of the list, not its length: an empty list that is present prints
    // "columns=" with nothing after it.
    if (q.ColumnList) {
      o << " columns=";
      for (size_t i = 0; i < q.ColumnList->size(); ++i) o << (i ? "|" : "") << (*q.ColumnList)[i];
    }
    if (q.DateFormat != "yyyy-mm-dd") o << " date='" << q.DateFormat << "'";
    if (q.TimeFormat != "hh:mm:ss.zzz ampm") o << " time='" << q.TimeFormat << "'";
    if (q.DecimalSeparator != '.') o << " decimal='" << q.DecimalSeparator << "'";
    if (q.ForceIndexRebuild) o << " forceindexrebuild";
    if (q.TransactionTables) {
      o << " with=";
      for (size_t i = 0; i < q.TransactionTables->size(); ++i)
        o << (i ? "|" : "") << (*q.TransactionTables)[i];
    }
    if (!o.str().empty()) Line() << "options" << o.str();
  }

  std::ostringstream& out_;
  std::string indent_;
};

}  // namespace

std::string DumpQuery(const TDataQuery& query) {
  std::ostringstream out;
  TDumper(out).Query(query, "");
  // Drops the line break that the first Line call wrote. Query always writes the kind line, so
  // there is at least that one character to skip.
  return out.str().substr(1);
}

}  // namespace qdb::sql_testing
