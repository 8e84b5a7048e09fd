#include "app/core/maintenance_support.h"

#include <QCursor>
#include <QGuiApplication>
#include <algorithm>

#include "app/core/data_module.h"
#include "components/qdb_database.h"

void ReconectaBanco(TDM& dm) {
  dm.Database1->Close();
  dm.Database1->Open();
}

TMaintenanceHourglass::TMaintenanceHourglass() {
  if (QGuiApplication::instance()) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TMaintenanceHourglass::~TMaintenanceHourglass() {
  if (QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
}

void EmTransacao(TDM& dm, const std::function<void()>& work) {
  qdb::TQDBDatabase& database = *dm.Database1;
  database.StartTransaction();
  try {
    work();
    database.Commit(true);
  } catch (...) {
    try {
      if (database.InTransaction()) database.Rollback();
    } catch (...) {
    }
    throw;
  }
}

std::string PathWithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}
