// TSQLResolver: turns one change of a client dataset into SQL on the source's table, for the
// changes the source's PSUpdateRecord does not apply itself.
//
// The table is PSGetTableName and every name is quoted with PSGetQuoteChar; every value travels
// as a "?" parameter, never inside the text, and the statement runs through PSExecuteStatement.
//   UPDATE sets the changed pfInUpdate fields; INSERT lists the pfInUpdate fields the row
//   assigned (a field never assigned is left out, so the table gives its default or
//   auto-increment value; a field set to null is sent as null); DELETE removes by the WHERE.
//   WHERE (UPDATE and DELETE) compares with the fetched values: the key fields under
//   upWhereKeyOnly (pfInKey fields, else the source's PSGetKeyFields), the key and changed
//   fields under upWhereChanged, every pfInWhere field under upWhereAll; a null is "is null".
// No statement without a WHERE is ever sent: without key fields an UPDATE or DELETE fails. An
// UPDATE or DELETE that affects no row fails with "Record not found or changed by another user".
#pragma once

#include <string>
#include <vector>

#include "platform/data/provider.h"

class TDataSet;
class TDeltaDataSet;
class TField;
class TParams;

class TSQLResolver {
 public:
  TSQLResolver(TDataSet& source, TUpdateMode mode) : source_(source), mode_(mode) {}

  // Sends the statement of the change; raises when it fails or finds no row.
  void Apply(TDeltaDataSet& delta);
  // Re-reads an updated or inserted row by key into the delta (a SELECT through
  // PSExecuteStatement). A row whose key is not known (an insert that left it empty) and a
  // re-read that fails leave the delta as it is: the change itself was applied.
  void RefreshRow(TDeltaDataSet& delta);

 private:
  std::string Quote(const std::string& name) const;
  std::string TableName() const;
  std::vector<TField*> KeyFields(TDeltaDataSet& delta) const;
  // " where ..." for an UPDATE or DELETE, adding its parameters.
  std::string WhereClause(TDeltaDataSet& delta, TParams& params) const;

  TDataSet& source_;
  TUpdateMode mode_;
};
