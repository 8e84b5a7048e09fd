// TSQLResolver: UPDATE, INSERT and DELETE statements with parameters, and the re-read after
// applying.
#include "platform/data/provider_resolver.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/delta_dataset.h"
#include "platform/data/params.h"

namespace {

// The field goes along with the value so that AssignFieldValue has both when it fills the
// parameter.
void AddParam(TParams& params, const std::string& name, TField* field, const Variant& value) {
  TParam* param = params.AddParameter();
  param->SetName(name);
  param->SetParamType(ptInput);
  param->AssignFieldValue(field, value);
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

}  // namespace

std::string TSQLResolver::Quote(const std::string& name) const {
  const std::string quote = source_.PSGetQuoteChar();
  return quote + name + quote;
}

std::string TSQLResolver::TableName() const {
  const std::string table = source_.PSGetTableName();
  if (table.empty()) DatabaseError(dbmsg::kNoTableName, &source_);
  return table;
}

// Fields flagged pfInKey win; the source's own key names are asked for only when no field carries
// the flag. The list can still come back empty, which WhereClause turns into an error and
// RefreshRow into a quiet return.
std::vector<TField*> TSQLResolver::KeyFields(TDeltaDataSet& delta) const {
  std::vector<TField*> keys;
  for (TField* field : delta.Fields())
    if (field->FieldNo() > 0 && field->ProviderFlags().Contains(pfInKey)) keys.push_back(field);
  if (keys.empty()) {
    const std::string names = source_.PSGetKeyFields();
    if (!names.empty()) delta.GetFieldList(keys, names);
  }
  return keys;
}

// Adds one parameter for each "?" it writes, in the same order. Callers must therefore add the
// parameters of any earlier part of the statement before calling it.
std::string TSQLResolver::WhereClause(TDeltaDataSet& delta, TParams& params) const {
  std::vector<TField*> fields;
  if (mode_ == upWhereAll) {
    for (TField* field : delta.Fields())
      if (field->FieldNo() > 0 && !field->IsBlob() && field->ProviderFlags().Contains(pfInWhere))
        fields.push_back(field);
  } else {
    fields = KeyFields(delta);
    // A changed key field is already in the list, so the find keeps it from being compared twice.
    // Blobs are left out of the comparison here, as under upWhereAll.
    if (mode_ == upWhereChanged)
      for (TField* field : delta.Fields())
        if (field->FieldNo() > 0 && !field->IsBlob() &&
            field->ProviderFlags().Contains(pfInWhere) && delta.FieldChanged(field) &&
            std::find(fields.begin(), fields.end(), field) == fields.end())
          fields.push_back(field);
  }
  if (fields.empty()) DatabaseError(dbmsg::kNoKeyFields, &source_);
  std::vector<std::string> terms;
  for (TField* field : fields) {
    // The old value is what the row was fetched with, so the row is still found when the change
    // alters one of these fields. Null needs its own form because "= ?" with a null is not true in
    // SQL, even for a null column.
    const Variant old_value = field->OldValue();
    if (old_value.IsClear()) {
      terms.push_back(Quote(field->FieldName()) + " is null");
      continue;
    }
    terms.push_back(Quote(field->FieldName()) + " = ?");
    AddParam(params, "OLD_" + field->FieldName(), field, old_value);
  }
  return " where " + Join(terms, " and ");
}

// For a row fetched with ID 7 whose NAME changed, upWhereKeyOnly gives an update that sets NAME =
// ? where ID = ?, with the parameters NAME and then OLD_ID. The markers are positional, so the SET
// loop has to run before WhereClause.
void TSQLResolver::Apply(TDeltaDataSet& delta) {
  const std::string table = Quote(TableName());
  TParams params;
  std::string sql;
  switch (delta.UpdateKind()) {
    case ukModify: {
      std::vector<std::string> sets;
      for (TField* field : delta.Fields()) {
        if (field->FieldNo() <= 0 || !field->ProviderFlags().Contains(pfInUpdate) ||
            !delta.FieldChanged(field))
          continue;
        sets.push_back(Quote(field->FieldName()) + " = ?");
        AddParam(params, field->FieldName(), field, field->Value());
      }
      // Returning here sends no statement, so the check for affected rows is skipped too and the
      // change counts as applied.
      if (sets.empty()) return;  // nothing the table holds has changed
      sql = "update " + table + " set " + Join(sets, ", ");
      sql += WhereClause(delta, params);
      break;
    }
    case ukInsert: {
      std::vector<std::string> names, marks;
      for (TField* field : delta.Fields()) {
        // For an insert, FieldChanged separates the fields that were assigned from those left to
        // the table's defaults.
        if (field->FieldNo() <= 0 || !field->ProviderFlags().Contains(pfInUpdate) ||
            !delta.FieldChanged(field))
          continue;
        names.push_back(Quote(field->FieldName()));
        marks.push_back("?");
        AddParam(params, field->FieldName(), field, field->Value());
      }
      if (names.empty()) DatabaseError(dbmsg::kNothingToInsert, &source_);
      sql = "insert into " + table + " (" + Join(names, ", ") + ") values (" + Join(marks, ", ") +
            ")";
      break;
    }
    case ukDelete:
      sql = "delete from " + table;
      sql += WhereClause(delta, params);
      break;
  }
  const int rows = source_.PSExecuteStatement(sql, &params);
  // An insert has no earlier row to miss, so a count of zero is an error only for updates and
  // deletes.
  if (rows == 0 && delta.UpdateKind() != ukInsert) DatabaseError(dbmsg::kRecordChanged);
}

// Runs after the change has been applied. The try covers the whole body, so even a missing table
// name raised by TableName ends here and does not reach ApplyOne.
void TSQLResolver::RefreshRow(TDeltaDataSet& delta) {
  if (delta.UpdateKind() == ukDelete) return;
  std::unique_ptr<TDataSet> result;
  try {
    const std::vector<TField*> keys = KeyFields(delta);
    if (keys.empty()) return;
    TParams params;
    std::vector<std::string> terms;
    for (TField* field : keys) {
      // Uses the current value, unlike WhereClause: an update may have changed the key, and the
      // table now holds the new one.
      const Variant value = field->Value();
      if (value.IsClear()) return;  // a key the table has given and nobody knows yet
      terms.push_back(Quote(field->FieldName()) + " = ?");
      AddParam(params, field->FieldName(), field, value);
    }
    const std::string sql =
        "select * from " + Quote(TableName()) + " where " + Join(terms, " and ");
    source_.PSExecuteStatement(sql, &params, &result);
    if (!result || !result->Active() || result->IsEmpty()) return;
    delta.Edit();
    for (TField* field : delta.Fields()) {
      if (field->FieldNo() <= 0) continue;
      TField* read = result->FindField(field->FieldName());
      // A column that the result lacks leaves the delta's own value in place.
      if (read == nullptr || read->FieldKind() != fkData) continue;
      if (field->IsBlob())
        field->SetAsBytes(read->AsBytes());
      else
        field->SetValue(read->Value());
    }
    delta.Post();
  } catch (...) {
    // The change is in the table; only the re-read values are missing.
    if (delta.State() != dsBrowse) delta.Cancel();
  }
}
