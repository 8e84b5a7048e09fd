// The first start in an empty folder: a database holding none of the sixteen tables gets them,
// made through the table component from the schema's definitions (app/schema), and its one
// configuration row. A database holding some of them is left alone: a table missing there is a
// damage for the reorganisation to report, not a new library.
#pragma once

namespace qdb {
class TQDBDatabase;
class TQDBTable;
}  // namespace qdb

namespace schema {
struct TSchemaTable;
}

// True when the tables were made. Requires a connected database; engine errors reach the caller.
bool CriaTabelasIniciais(qdb::TQDBDatabase& database);

// Fills the closed table component's FieldDefs and IndexDefs from the definition: the columns
// with their types, sizes and defaults, the unnamed primary index on the key column (none for a
// keyless table) and the named indexes. CreateTable then makes it.
void DefineTable(qdb::TQDBTable& table, const schema::TSchemaTable& definition);
