/*
 * Finds or makes the component object that stands for an engine session, directory or cursor. Each
 * function first looks in the engine object's callback slot and returns what is kept there;
 * otherwise it builds the object, stores it in the slot and returns a reference. The slot's shared
 * pointer keeps the object alive after the return, so callers must not hold the reference beyond
 * it.
 */
#include "components/engine_wrappers.h"

#include <memory>

#include "components/qdb_database.h"
#include "components/qdb_record_dataset.h"
#include "components/qdb_session.h"
#include "engine/cursor/data_cursor.h"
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
  // Leaves the slot's shared pointer as the one owner; otherwise the session wrapper would also
  // free this component as its owner.
  sessionWrapper.RemoveComponent(wrapper.get());
  wrapper->AdoptHandle(directory);
  directory.SetCallbackDatabaseObject(wrapper);
  return *wrapper;
}

TQDBRecord& RecordObject(TDataCursor& cursor) {
  if (auto* kept = static_cast<TQDBRecord*>(cursor.CallbackRecordObject().get())) return *kept;
  auto record = std::make_shared<TQDBRecord>();
  cursor.SetCallbackRecordObject(record);
  return *record;
}

}  // namespace qdb
