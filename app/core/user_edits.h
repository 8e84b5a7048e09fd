// The small pieces the login and password screens share: the upper-case 20-character edits of
// names and passwords (passwords masked with "#"), and a statement run on DM's shared query.
#pragma once

#include <initializer_list>
#include <string>

class QWidget;
class TEdit;

namespace qdb {
class TQDBQuery;
}

// A name edit; with `password`, each character shows as "#".
TEdit* MakeUserEdit(QWidget* parent, const char* name, bool password);
// Closes the query and gives it the lines as its SQL.
void SetQueryLines(qdb::TQDBQuery& query, std::initializer_list<const char*> lines);
