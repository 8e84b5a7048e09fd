#include "app/core/table_bootstrap.h"

#include "components/qdb_database.h"

bool CriaTabelasIniciais(qdb::TQDBDatabase&) { return false; }
