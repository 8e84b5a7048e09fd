// The small pieces the user screens share: the upper-case 20-character edits of names and
// passwords (passwords masked with "#"), and a statement run on a query.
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
// Gives an edit made elsewhere (a data-bound one, say) the same case, length and mask.
void FormatUserEdit(TEdit& edit, bool password);
// Closes the query and gives it the lines as its SQL.
void SetQueryLines(qdb::TQDBQuery& query, std::initializer_list<const char*> lines);
