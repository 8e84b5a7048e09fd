#include "components/engine_wrappers.h"

#include <memory>

#include "components/qdb_database.h"
#include "components/qdb_session.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace qdb {

TQDBSession& SessionWrapper(TDataSession& session) {
  if (auto* kept = static_cast<TQDBSession*>(session.CallbackSessionObject().get())) return *kept;
  auto wrapper = std::make_shared<TQDBSession>(nullptr);
  wrapper->AdoptHandle(session);
  session.SetCallbackSessionObject(wrapper);
  return *wrapper;
}

TQDBDatabase& DatabaseWrapper(TQDBSession& sessionWrapper, TDataDirectory& directory) {
  if (auto* kept = static_cast<TQDBDatabase*>(directory.CallbackDatabaseObject().get()))
    return *kept;
  // It joins the session wrapper but belongs to the directory, which may close first.
  auto wrapper = std::make_shared<TQDBDatabase>(&sessionWrapper);
  sessionWrapper.RemoveComponent(wrapper.get());
  wrapper->AdoptHandle(directory);
  directory.SetCallbackDatabaseObject(wrapper);
  return *wrapper;
}

}  // namespace qdb
