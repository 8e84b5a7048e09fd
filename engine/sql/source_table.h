// TSourceTable: one table a statement reads or writes (FROM, JOIN, INSERT INTO, UPDATE, DELETE
// FROM, and the extra tables of LASTAUTOINC and IDENT_CURRENT), as the parser fills it: where
// its name stood, its database and bare name, its correlation name, whether it is opened
// exclusively, and its place in the text. Opening it and walking joins over it come with
// statement preparation and execution.
//
// A source table belongs to one TDataQuery. When it holds a cursor, the cursor belongs to the
// table's database and is freed through it when the source table goes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/expression_sources.h"

namespace qdb {

class TDataCursor;
class TDataDirectory;
class TDataQuery;

class TSourceTable final : public TExpressionDataSource {
 public:
  explicit TSourceTable(TDataQuery* owner) : DataQuery(owner) {}
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // The name as written: "/" read as "\"; a name with a path (":" or "\") gives the database
  // from the path part ("Memory" for the in-memory database; on a database server the database
  // name between the backslashes) and the bare name from the file part; a plain name lies in the
  // statement's database. The data extension is dropped. An empty alias becomes the bare name.
  // Ignored while the cursor is open or when the name does not change.
  void SetTableName(const std::string& value);
  const std::string& TableName() const { return tableName_; }
  // Ignored while the cursor is open.
  void SetAliasName(const std::string& value);
  const std::string& AliasName() const { return aliasName_; }

  // A table that is not open has no full-text index to search and no last value: these answer
  // nothing until preparation has opened its cursor.
  bool TextSearch(uint16_t fieldNumber, const std::string& fieldName, std::string_view search,
                  std::string_view text) override;
  int32_t TextOccurs(uint16_t fieldNumber, const std::string& fieldName, std::string_view search,
                     std::string_view text) override;
  int32_t GetLastAutoIncID() override;
  std::string SourceTableName() const override { return tableName_; }

  TDataQuery* DataQuery;
  TDataDirectory* DataDirectory = nullptr;
  TDataCursor* DataCursor = nullptr;  // belongs to the cursor's database
  uint16_t JoinOrder = 0;
  int16_t OutputOrder = 0;  // 1-based place in the statement text
  std::string DirectoryName;
  bool Exclusive = false;
  int32_t Line = 0;  // where the table's name stands in the text
  int32_t Column = 0;

 private:
  bool CursorOpen() const;

  std::string tableName_;
  std::string aliasName_;
};

// Orderings of source tables by their place in the text and in the join order.
int CompareOutputOrder(const TSourceTable& left, const TSourceTable& right);
int CompareJoinOrder(const TSourceTable& left, const TSourceTable& right);

}  // namespace qdb
