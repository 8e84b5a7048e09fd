/*
 * Creates the program's tables in an empty database and adds the first configuration row.
 * CriaTabelasIniciais walks the schema twice, first to look for existing tables and then to create
 * them, and DefineTable turns each definition into the field and index definitions that
 * CreateTable works from. Each table or query component is bound to the database by OnDatabase
 * before use.
 */
#include "app/core/table_bootstrap.h"

#include "app/schema/application_tables.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"

namespace {

TFieldType FieldType(schema::TColumnKind kind) {
  switch (kind) {
    case schema::TColumnKind::Integer:
      return ftInteger;
    case schema::TColumnKind::Text:
      return ftString;
    case schema::TColumnKind::Date:
      return ftDate;
    case schema::TColumnKind::AutoInc:
      return ftAutoInc;
    case schema::TColumnKind::SmallInt:
      return ftSmallint;
    case schema::TColumnKind::Boolean:
      return ftBoolean;
    case schema::TColumnKind::Float:
      return ftFloat;
  }
  // Reached only by a value outside the listed kinds; a kind added to the schema needs its own
  // case above.
  return ftUnknown;
}

void OnDatabase(qdb::TQDBDBDataSet& dataset, const qdb::TQDBDatabase& database) {
  dataset.SetSessionName(database.SessionName());
  dataset.SetDatabaseName(database.DatabaseName());
}

}  // namespace

void DefineTable(qdb::TQDBTable& table, const schema::TSchemaTable& definition) {
  table.FieldDefs().Clear();
  table.IndexDefs().Clear();
  for (const schema::TSchemaColumn& column : definition.Columns) {
    qdb::TQDBFieldExtras extras;
    extras.DefaultValue = column.Default;
    table.FieldDefs().Add(column.Name, FieldType(column.Kind), column.Length, false, extras);
  }
  // The primary index takes the first column, so a definition with a key must list that column
  // first.
  if (!definition.Keyless)
    table.IndexDefs().Add("", definition.Columns.front().Name, TIndexOptions{ixPrimary});
  for (const schema::TSchemaIndex& index : definition.Indexes) {
    std::string fields;
    for (uint16_t position : index.Columns) {
      if (!fields.empty()) fields += ';';
      // Schema positions count from 1 and the vector from 0. An index on positions 2 and 3 gives
      // the names of Columns[1] and Columns[2] joined by ";".
      fields += definition.Columns[position - 1].Name;
    }
    table.IndexDefs().Add(index.Name, fields,
                          index.Descending ? TIndexOptions{ixDescending} : TIndexOptions{});
  }
}

bool CriaTabelasIniciais(qdb::TQDBDatabase& database) {
  for (const schema::TSchemaTable& definition : schema::ApplicationTables()) {
    qdb::TQDBTable table;
    OnDatabase(table, database);
    table.SetTableName(definition.Name);
    // The whole schema is checked before anything is created, so one table found is enough to
    // leave the database unchanged.
    if (table.Exists()) return false;
  }
  for (const schema::TSchemaTable& definition : schema::ApplicationTables()) {
    qdb::TQDBTable table;
    OnDatabase(table, database);
    table.SetTableName(definition.Name);
    DefineTable(table, definition);
    table.CreateTable();
  }
  // The configuration row: the columns' defaults, no login, no letter size, a 10 mm top margin.
  qdb::TQDBQuery query;
  OnDatabase(query, database);
  query.SQL().Add("Insert Into T03_CONF (T03_PedeSenha, T03_TamCar, T03_MarSup) ");
  query.SQL().Add("Values (False, False, 10)");
  query.ExecSQL();
  return true;
}
