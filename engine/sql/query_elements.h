// The small element objects of a parsed SQL statement: select-list columns, ORDER BY and GROUP BY
// items, INSERT/UPDATE targets and values, column and index definitions, and explicit JOIN
// clauses. Each belongs to one TDataQuery (its first field) and owns the expression trees it
// holds; freeing an element frees its trees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/sql_type_text.h"
#include "engine/expr/exp_token.h"

namespace qdb {

class TDataQuery;
class TSourceTable;

enum TResultCalculation : uint8_t {
  rcNone, rcSum, rcRunSum, rcMin, rcMax, rcAvg, rcStdDev, rcStdDevSum, rcCount, rcList,
};

enum TSubSelectType : uint8_t { stNone, stInsertSelect, stSubSelect };

// One select-list item, or a hidden result column of an aggregate nested in an expression.
class TResultField {
 public:
  explicit TResultField(TDataQuery* owner) : DataQuery(owner) {}

  // Setting a new name also names the result after it while the result is unnamed; "*" never
  // names a result.
  void SetFieldName(const std::string& value);
  const std::string& FieldName() const { return fieldName_; }

  TDataQuery* DataQuery;
  TSourceTable* SourceTable = nullptr;
  uint16_t FieldNum = 0;
  std::string AliasName;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  std::string ResultName;
  bool AutoResultName = true;
  uint16_t ResultNum = 0;
  uint8_t ResultDataType = 0;
  uint8_t ResultSubType = 0;
  uint16_t ResultDataSize = 0;
  uint8_t ResultDataDecimals = 0;
  bool IsExpression = false;
  TResultCalculation CalculationType = rcNone;
  uint16_t CountNum = 0;
  uint16_t SumNum = 0;
  bool CountAll = false;
  std::string ListSeparator;
  bool IsHidden = false;
  bool IsAggregateExpression = false;
  std::string ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
  std::string ResultExpressionLiteral;
  TExpTokenPtr ResultExpressionTokens;  // the AS name

 private:
  std::string fieldName_;
};

// What a GROUP BY and an ORDER BY item hold: a column (with its correlation name) or the
// 1-based number of a result column.
class TClauseColumn {
 public:
  explicit TClauseColumn(TDataQuery* owner) : DataQuery(owner) {}
  TDataQuery* DataQuery;
  std::string FieldName;
  std::string AliasName;
  uint16_t FieldNum = 0;
  std::string ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

class TOrderByField : public TClauseColumn {
 public:
  using TClauseColumn::TClauseColumn;
  bool Descending = false;
};

class TGroupByField : public TClauseColumn {
 public:
  using TClauseColumn::TClauseColumn;
};

// A target column of INSERT or UPDATE; the name "*" stands for every column in table order.
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* owner) : DataQuery(owner) {}
  TDataQuery* DataQuery;
  TSourceTable* SourceTable = nullptr;
  std::string FieldName;
  uint16_t FieldNum = 0;
  std::string AliasName;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  std::string ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

// A value of INSERT ... VALUES or UPDATE ... SET, paired by position with the update fields.
class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* owner) : DataQuery(owner) {}
  TDataQuery* DataQuery;
  std::string ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

// A column of CREATE TABLE, or a column action of ALTER TABLE. Values are held as their text.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery* owner) : DataQuery(owner) {}
  TDataQuery* DataQuery;
  std::string FieldName;
  std::string NewFieldName;
  uint16_t FieldNum = 0;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t Length = 0;
  uint8_t Decimals = 0;
  std::string Description;
  bool DescriptionSet = false;
  bool Required = false;
  bool RequiredSet = false;
  uint8_t CharCase = 0;  // 0 no change, 1 lower, 2 upper
  bool CharCaseSet = false;
  uint8_t Compression = 0;
  bool CompressionSet = false;
  std::string MinimumValue;
  bool MinimumValueSet = false;
  std::string MaximumValue;
  bool MaximumValueSet = false;
  std::string DefaultValue;
  bool DefaultValueSet = false;
  bool AddField = false;
  bool RedefineField = false;
  bool DropField = false;
  uint16_t AtPos = 0;  // 0: not given
  std::string ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;  // the column name with its type
  std::string NewExpressionLiteral;
  TExpTokenPtr NewExpressionTokens;
  bool OnlyIfExists = false;
  bool OnlyIfNotExists = false;
};

class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery* owner) : DataQuery(owner) {}
  TDataQuery* DataQuery;
  std::string FieldName;
  bool Descending = false;
  std::string ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

// An index of CREATE TABLE, CREATE INDEX or ALTER TABLE, or the text index; a primary key has no
// name.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery* owner) : DataQuery(owner) {}
  TDataQuery* DataQuery;
  std::string IndexName;
  std::vector<std::unique_ptr<TCreateIndexField>> FieldsList;
  bool Unique = false;
  bool CaseInsensitive = false;
  uint8_t CompressionLevel = 0;  // 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL
  bool NoKeyStats = false;
  bool AddIndex = false;
  bool RedefineIndex = false;
  bool DropIndex = false;
  bool TextIndex = false;
  int32_t Line = 0;  // where the definition starts, for messages
  int32_t Column = 0;
};

// One JOIN ... ON clause as written; preparation turns it into a join between source tables.
class TJoinExpression {
 public:
  TJoinExpression(TDataQuery* owner, TJoinType joinType, TExpTokenPtr joinTokens,
                  TSourceTable* targetTable)
      : DataQuery(owner),
        JoinType(joinType),
        TargetTable(targetTable),
        JoinTokens(std::move(joinTokens)) {}
  TDataQuery* DataQuery;
  TJoinType JoinType;
  TSourceTable* TargetTable;
  TExpTokenPtr JoinTokens;
};

}  // namespace qdb
