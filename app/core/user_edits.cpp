/*
 * Sets up the edits for names and passwords, with FormatUserEdit giving new and existing edits the
 * same rules, and loads SQL lines into a closed query, which the caller still has to run.
 */
#include "app/core/user_edits.h"

#include "components/qdb_query.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/edit.h"

TEdit* MakeUserEdit(QWidget* parent, const char* name, bool password) {
  auto* edit = new TEdit(parent);
  edit->setObjectName(name);
  FormatUserEdit(*edit, password);
  return edit;
}

void FormatUserEdit(TEdit& edit, bool password) {
  edit.SetCharCase(ecUpperCase);
  edit.SetMaxLength(20);
  if (password) edit.SetPasswordChar('#');
}

void SetQueryLines(qdb::TQDBQuery& query, std::initializer_list<const char*> lines) {
  query.Close();
  query.SQL().Clear();
  for (const char* line : lines) query.SQL().Add(line);
}
