// The component objects that stand for engine objects in the events the engine raises: a session
// component wrapping an engine session, a database component wrapping one of its open
// directories, and the record object of a cursor's trigger and error events.
//
// Each wrapper is made on first need and kept by its engine object (CallbackSessionObject,
// CallbackDatabaseObject, CallbackRecordObject), which frees it when it is closed or reset; a wrapper never closes the
// engine object it wraps. The session wrapper joins the engine holder's session list like any
// session component and is left alone when the engine stops.
#pragma once

namespace qdb {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TQDBDatabase;
class TQDBRecord;
class TQDBSession;

TQDBSession& SessionWrapper(TDataSession& session);
// The wrapper of a directory of the session the session wrapper wraps.
TQDBDatabase& DatabaseWrapper(TQDBSession& sessionWrapper, TDataDirectory& directory);
// One record object per cursor serves all its trigger and error events, so an edit begun before a
// write is still open in the event after it.
TQDBRecord& RecordObject(TDataCursor& cursor);

}  // namespace qdb
