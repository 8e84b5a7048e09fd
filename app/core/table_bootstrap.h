// The first start in an empty folder: a database holding none of the sixteen tables gets them,
// made through the table component from the schema's definitions (app/schema), and the
// configuration row. A database holding some of them is left alone: what is missing there is a
// damage the reorganisation reports, not a new library.
#pragma once

namespace qdb {
class TQDBDatabase;
}

// True when the tables were made. Requires a connected database; engine errors reach the caller.
bool CriaTabelasIniciais(qdb::TQDBDatabase& database);
