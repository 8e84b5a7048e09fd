// The engine's error-message table: the symbolic name and message text of every engine code.
//
// A text's placeholders (%s a name, %u a number) take the values of the error record named in its
// row, in order. The rows are sorted by code for a binary search.
#include <algorithm>
#include <array>
#include <iterator>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

namespace {

// The value of the error record a placeholder takes.
enum TErrorValue : uint8_t {
  // Must stay the zero value: a row that lists fewer than four values has the rest
  // zero-initialized, and ValueText turns those into empty text. The order of the other
  // enumerators carries no meaning, since the rows refer to them by name.
  kNone,
  kRemote,
  // The rows for server users, database users and procedure users all print the same UserName, so
  // whoever raises the error puts the user concerned there.
  kUser,
  kDatabase,
  // Not always a table: several texts speak of a "table or backup file", and the row of
  // QDB_LOCKFILEREPLACED prints the lock file's name from this value.
  kTable,
  // The rows of QDB_OUTOFRANGE and QDB_INVALIDIDXDESC speak of a field number, yet the value is
  // the text in FieldName, so a number has to be turned into text before the error is raised.
  kField,
  kIndex,
  // Free text supplied with the error, such as the detail of a parsing or trigger failure.
  // QDB_LOCKFILEREADONLY takes the lock file's name from it, because TableName already holds the
  // table that cannot be changed.
  kMessage,
  kProcedure,
  kEvent,
  // Used together with kColumn by the rows of QDB_INVALIDFILTER and QDB_SQLPARSE. A position that
  // was not set prints as 0, the default in TErrorNames.
  kLine,
  kColumn,
  kSession,
  // The one value kept outside TErrorNames: it is TLastError's OSErrorNumber, which RaiseError
  // fills from the thread's pending number. The text of QDB_OSUNKNOWN therefore shows 0 when no
  // number was pending.
  kOSError,
};

// One row of the table: the key, the symbolic name, the text template and the values its
// placeholders use up from left to right. The pointers refer to string literals, so a row owns
// nothing and the whole table can be a compile-time constant.
struct TErrorEntry {
  uint16_t Code;
  // Must not be null, even for a code without a name, because TranslateErrorConstant builds a
  // std::string straight from it.
  const char* Name;     // empty when the code has no symbolic name
  const char* Message;  // null when the code has no text of its own
  // Four slots suffice for the longest list, that of QDB_INVALIDFILTER: table, message, line and
  // column. A text with a fifth placeholder needs a larger array, since GetErrorString has no
  // value to put there and drops the placeholder.
  std::array<TErrorValue, 4> Values;
};

// Rows must stay in ascending order of the numeric code, each code once. A row out of place can
// hide itself or its neighbours from the binary search, and their codes then read as unknown. A
// new code goes in by number: 10250 stands between 10249 and 10253. The value list follows the
// order of the placeholders in the text, not that of TErrorNames, and the compiler does not
// compare the two, so rewording a text may mean reordering its list.
constexpr TErrorEntry kErrors[] = {
    {QDB_NONE, "QDB_NONE", nullptr, {}},
    {QDB_BOF, "QDB_BOF", "Beginning of table '%s' unexpectedly encountered", {kTable}},
    {QDB_EOF, "QDB_EOF", "End of table '%s' unexpectedly encountered", {kTable}},
    {QDB_KEYORRECDELETED,
     "QDB_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {kTable}},
    {QDB_NOCURRREC, "QDB_NOCURRREC", "No current record in the table '%s'", {kTable}},
    {QDB_RECNOTFOUND, "QDB_RECNOTFOUND", "Record not found in the table '%s'", {kTable}},
    {QDB_ENDOFBLOB, "QDB_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {kTable}},
    {QDB_HEADERCORRUPT, "QDB_HEADERCORRUPT", "Header information corrupt in the table '%s'", {kTable}},
    {QDB_FILECORRUPT, "QDB_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {kTable}},
    {QDB_MEMOCORRUPT, "QDB_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {kTable}},
    {QDB_INDEXCORRUPT, "QDB_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {kTable}},
    {QDB_READERR, "QDB_READERR", "Error reading from the table or backup file '%s'", {kTable}},
    {QDB_WRITEERR, "QDB_WRITEERR", "Error writing to the table or backup file '%s'", {kTable}},
    {QDB_RECTOOBIG, "QDB_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {kTable}},
    {QDB_TABLEFULL, "QDB_TABLEFULL", "The table '%s' is full and cannot contain any more data", {kTable}},
    {QDB_DATABASEFULL,
     "QDB_DATABASEFULL",
     "The database '%s' is full and cannot contain any more tables",
     {kDatabase}},
    {QDB_INTERNALLIMIT, "QDB_INTERNALLIMIT", "Too many filters defined for the table '%s'", {kTable}},
    {QDB_INDEXLIMIT,
     "QDB_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table '%s'",
     {kTable}},
    {QDB_FLDLIMIT,
     "QDB_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     {kTable}},
    {QDB_OPENBLOBLIMIT, "QDB_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {kTable}},
    {QDB_BLOBLIMIT,
     "QDB_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {kTable}},
    {QDB_KEYVIOL,
     "QDB_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {kIndex, kTable}},
    {QDB_MINVALERR,
     "QDB_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {kField, kTable}},
    {QDB_MAXVALERR,
     "QDB_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {kField, kTable}},
    {QDB_REQDERR,
     "QDB_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {kField, kTable}},
    {QDB_OUTOFRANGE,
     "QDB_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {kField, kTable}},
    {QDB_PRIMARYKEYREDEFINE,
     "QDB_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {kTable}},
    {QDB_INVALIDBLOBOFFSET, "QDB_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {kTable}},
    {QDB_INVALIDFLDTYPE,
     "QDB_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {kField, kTable}},
    {QDB_INVALIDVCHKSTRUCT,
     "QDB_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table "
     "'%s'",
     {kField, kTable}},
    {QDB_INDEXNAMEREQUIRED,
     "QDB_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {kTable}},
    {QDB_INVALIDPASSWORD, "QDB_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {kTable}},
    {QDB_INVALIDINDEXNAME,
     "QDB_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {kIndex, kTable}},
    {QDB_INVALIDIDXDESC,
     "QDB_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {kField, kIndex, kTable}},
    {QDB_INVALIDKEY,
     "QDB_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {kIndex, kTable}},
    {QDB_INDEXEXISTS,
     "QDB_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {kIndex, kTable}},
    {QDB_INVALIDBLOBLEN, "QDB_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {kTable}},
    {QDB_INVALIDBLOBHANDLE, "QDB_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {kTable}},
    {QDB_TABLEOPEN, "QDB_TABLEOPEN", "The table '%s' is already in use", {kTable}},
    {QDB_INVALIDFIELDNAME,
     "QDB_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {kField, kTable}},
    {QDB_NOSUCHFILTER, "QDB_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {kTable}},
    {QDB_INVALIDFILTER,
     "QDB_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u",
     {kTable, kMessage, kLine, kColumn}},
    {QDB_LOCKREADLOCK,
     "QDB_LOCKREADLOCK",
     "Cannot read lock the lock file for the database '%s'",
     {kDatabase}},
    {QDB_LOCKREADUNLOCK,
     "QDB_LOCKREADUNLOCK",
     "Cannot read unlock the lock file for the database '%s'",
     {kDatabase}},
    {QDB_LOCKWRITELOCK,
     "QDB_LOCKWRITELOCK",
     "Cannot write lock the lock file for the database '%s'",
     {kDatabase}},
    {QDB_LOCKWRITEUNLOCK,
     "QDB_LOCKWRITEUNLOCK",
     "Cannot write unlock the lock file for the database '%s'",
     {kDatabase}},
    {QDB_READLOCK, "QDB_READLOCK", "Cannot read lock the table '%s'", {kTable}},
    {QDB_READUNLOCK, "QDB_READUNLOCK", "Cannot read unlock the table '%s'", {kTable}},
    {QDB_WRITELOCK, "QDB_WRITELOCK", "Cannot write lock the table '%s'", {kTable}},
    {QDB_WRITEUNLOCK, "QDB_WRITEUNLOCK", "Cannot write unlock the table '%s'", {kTable}},
    {QDB_TRANSLOCK, "QDB_TRANSLOCK", "Transaction cannot lock the database '%s'", {kDatabase}},
    {QDB_TRANSUNLOCK, "QDB_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {kDatabase}},
    {QDB_LOCKED, "QDB_LOCKED", "Cannot lock the table '%s'", {kTable}},
    {QDB_UNLOCKFAILED, "QDB_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {kTable}},
    {QDB_SESSIONLOCKFAILED, "", "Cannot lock the session (ID: %u)", {kSession}},
    {QDB_LOCKFILEREPLACED,
     "QDB_LOCKFILEREPLACED",
     "The lock file '%s' of the database '%s' was removed or replaced while the database was open: "
     "nothing can be written there until the database is closed and opened again on every "
     "workstation",
     {kTable, kDatabase}},
    {QDB_LOCKFILEREADONLY,
     "QDB_LOCKFILEREADONLY",
     "The database '%s' is open read-only, since its lock file '%s' cannot be written here: the "
     "table '%s' cannot be changed",
     {kDatabase, kMessage, kTable}},
    {QDB_NEEDEXCLACCESS, "QDB_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {kTable}},
    {QDB_RECLOCKFAILED, "QDB_RECLOCKFAILED", "Cannot lock record in the table '%s'", {kTable}},
    {QDB_NOTSUFFTABLERIGHTS,
     "QDB_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {kTable}},
    {QDB_NOTABLOB,
     "QDB_NOTABLOB",
     "Invalid BLOB field '%s' specified for the table '%s'",
     {kField, kTable}},
    {QDB_OSENOENT, "QDB_OSENOENT", "Table or backup file '%s' does not exist", {kTable}},
    {QDB_OSEMFILE,
     "QDB_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {kTable}},
    {QDB_OSEACCES, "QDB_OSEACCES", "Access denied to table or backup file '%s'", {kTable}},
    {QDB_OSEBADF, "QDB_OSEBADF", "Invalid operating system file handle for the table '%s'", {kTable}},
    {QDB_OSENOMEM,
     "QDB_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {QDB_OSENODEV,
     "QDB_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {kTable}},
    {QDB_OSENOTSAM, "QDB_OSENOTSAM", "The table or backup file '%s' has been moved", {kTable}},
    {QDB_OSENOSPC,
     "QDB_OSENOSPC",
     "The disk is full: there is no room left to write the table or backup file '%s'",
     {kTable}},
    {QDB_OSUNKNOWN,
     "QDB_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {kOSError, kTable}},
    {QDB_REMOTECOMMLOST,
     "QDB_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {kRemote}},
    {QDB_REMOTEENCRYPTREQ,
     "QDB_REMOTEENCRYPTREQ",
     "The database server at '%s' requires an encrypted connection",
     {kRemote}},
    {QDB_REMOTEUNKNOWN,
     "QDB_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {kMessage, kRemote}},
    {QDB_REMOTECONNECT,
     "QDB_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {kRemote}},
    {QDB_REMOTENOLOGIN,
     "QDB_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {kRemote}},
    {QDB_REMOTEMAXCONNECT,
     "QDB_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "server or user connections has been reached",
     {kRemote}},
    {QDB_REMOTEADDRESSBLOCK,
     "QDB_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {kRemote}},
    {QDB_REMOTECALLBACK, "QDB_REMOTECALLBACK", nullptr, {}},
    {QDB_REMOTECALLBACKERR,
     "QDB_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {kRemote}},
    {QDB_REMOTEVERSION,
     "QDB_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {kRemote}},
    {QDB_REMOTEINVLOGIN,
     "QDB_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {kRemote}},
    {QDB_REMOTENOTAUTH,
     "QDB_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {kUser, kDatabase, kRemote}},
    {QDB_REMOTENOTADMIN,
     "QDB_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {kUser, kRemote}},
    {QDB_REMOTEINVUSER, "QDB_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {QDB_REMOTENOUSER,
     "QDB_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {kUser, kRemote}},
    {QDB_REMOTEDUPUSER,
     "QDB_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {kUser, kRemote}},
    {QDB_REMOTEINVDB, "QDB_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {QDB_REMOTENODB,
     "QDB_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {kDatabase, kRemote}},
    {QDB_REMOTEDUPDB,
     "QDB_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {kDatabase, kRemote}},
    {QDB_REMOTEINVDBUSER, "QDB_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {QDB_REMOTENODBUSER,
     "QDB_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {kUser, kDatabase, kRemote}},
    {QDB_REMOTEDUPDBUSER,
     "QDB_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {kUser, kDatabase, kRemote}},
    {QDB_INVPROCEDURENAME, "", "The procedure name is either invalid or blank", {}},
    {QDB_PROCEDURENOTFOUND,
     "",
     "The procedure '%s' does not exist on the database server at '%s'",
     {kProcedure, kRemote}},
    {QDB_PROCEDUREEXISTS,
     "",
     "The procedure '%s' already exists on the database server at '%s'",
     {kProcedure, kRemote}},
    {QDB_INVPROCEDUREUSER, "", "The procedure user name is either invalid or blank", {}},
    {QDB_PROCEDUREUSERNOTFOUND,
     "",
     "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'",
     {kUser, kProcedure, kRemote}},
    {QDB_PROCEDUREUSEREXISTS,
     "",
     "The procedure user '%s' already exists for the database '%s' on the database server at '%s'",
     {kUser, kProcedure, kRemote}},
    {QDB_INVEVENTNAME, "", "The event name is either invalid or blank", {}},
    {QDB_EVENTNOTFOUND, "", "The event '%s' does not exist on the database server at '%s'", {kEvent, kRemote}},
    {QDB_EVENTEXISTS, "", "The event '%s' already exists on the database server at '%s'", {kEvent, kRemote}},
    {QDB_REMOTEINVREQUEST,
     "QDB_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {kRemote}},
    {QDB_IMPORTERROR,
     "QDB_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {kTable, kMessage}},
    {QDB_EXPORTERROR,
     "QDB_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {kTable, kMessage}},
    {QDB_LOADSTREAMERROR,
     "QDB_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {kTable, kMessage}},
    {QDB_SAVESTREAMERROR,
     "QDB_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {kTable, kMessage}},
    {QDB_TRIGGERERROR,
     "QDB_TRIGGERERROR",
     "An error occurred during a trigger on the table '%s' - %s",
     {kTable, kMessage}},
    {QDB_TRANSTRIGGERERROR,
     "",
     "An error occurred during a transaction trigger on the database '%s' - %s",
     {kDatabase, kMessage}},
    {QDB_REMOTETRANSLOST,
     "QDB_REMOTETRANSLOST",
     "The transaction on the database '%s' was rolled back by the database server at '%s' while "
     "the connection was lost; roll it back to go on",
     {kDatabase, kRemote}},
    {QDB_SQLPARSE,
     "QDB_SQLPARSE",
     "SQL parsing error - %s at line %u, column %u",
     {kMessage, kLine, kColumn}},
    {QDB_SQLEXEC, "QDB_SQLEXEC", "SQL execution error - %s", {kMessage}},
    {QDB_OLDVERSION, "QDB_OLDVERSION", "The table '%s' is not the correct version", {kTable}},
    {QDB_BADSIGNATURE, "QDB_BADSIGNATURE", "The table or backup file '%s' is not valid", {kTable}},
    {QDB_SEARCHCOLREQD,
     "QDB_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {kField, kIndex, kTable}},
    {QDB_TABLEEXISTS, "QDB_TABLEEXISTS", "The table '%s' already exists", {kTable}},
    {QDB_COMPRESS, "QDB_COMPRESS", "Error compressing data", {}},
    {QDB_UNCOMPRESS, "QDB_UNCOMPRESS", "Error uncompressing data", {}},
    {QDB_CANNOTLOADLDDRV,
     "QDB_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     {kTable}},
};

// Stands in both for a code that has no row and for a row whose Message is null, such as QDB_NONE.
// It has no placeholders, so nothing from the record appears in it.
constexpr const char kUnknownError[] = "An unknown error occurred";
// Counted in bytes, which for this 8-bit text are characters. The limit covers the text alone:
// EQDBEngineError puts its prefix in front afterwards, and for code 9729 "QDB Engine Error # 9729
// " adds 24 characters more.
constexpr size_t kMaxErrorText = 254;

// Returns null when the code has no row, which both callers must check. The pointer leads into the
// constant table, so it stays valid for the life of the program and needs no lock.
const TErrorEntry* FindError(uint16_t code) {
  // Finds the first row whose code is not below the one asked for, which need not be an exact
  // match. For 11316, which has no row, it stops at the row of 11317; the comparison of codes
  // below then turns that into null.
  auto entry = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                                [](const TErrorEntry& e, uint16_t c) { return e.Code < c; });
  // The test for the end has to come first: a code above the last row's 15878, say 20000, gives
  // the end pointer, which must not be dereferenced.
  return entry != std::end(kErrors) && entry->Code == code ? entry : nullptr;
}

// Gives the text of one placeholder from the record. A name that was not set comes back empty and
// is not treated as an error, so the message then shows an empty pair of quotes, as in "Cannot
// lock the table ''".
std::string ValueText(TErrorValue value, const TLastError& record) {
  const TErrorNames& names = record.Names;
  // There is no default branch, so a compiler that warns about unhandled enumerators can point out
  // a new TErrorValue missing here. At run time such a value would reach the final return and
  // print as nothing.
  switch (value) {
    case kRemote:
      return names.RemoteName;
    case kUser:
      return names.UserName;
    case kDatabase:
      return names.DatabaseName;
    case kTable:
      return names.TableName;
    case kField:
      return names.FieldName;
    case kIndex:
      return names.IndexName;
    case kMessage:
      return names.Message;
    case kProcedure:
      return names.ProcedureName;
    case kEvent:
      return names.EventName;
    // Numbers print unsigned, as the texts' %u asks, whatever their sign.
    case kLine:
      // The cast wraps modulo 2^32, so a Line of -1 prints as 4294967295.
      return std::to_string(static_cast<uint32_t>(names.Line));
    case kColumn:
      return std::to_string(static_cast<uint32_t>(names.Column));
    case kSession:
      return std::to_string(static_cast<uint32_t>(names.SessionID));
    case kOSError:
      return std::to_string(static_cast<uint32_t>(record.OSErrorNumber));
    case kNone:
      break;
  }
  return {};
}

}  // namespace

// Walks the row's template once and replaces each placeholder with the next value in the row's
// list. For QDB_KEYVIOL with IndexName "ByDate" and TableName "orders", the first %s takes kIndex
// and the second kTable, giving "Duplicate key found in the index 'ByDate' of the table 'orders'".
// The text follows the errorCode argument; the record's own ErrorNumber is not consulted. The
// function takes no lock, so a caller passing the shared record must hold the error section, as
// RaiseError does.
std::string GetErrorString(uint16_t errorCode, const TLastError& record) {
  const TErrorEntry* entry = FindError(errorCode);
  std::string text;
  if (!entry || !entry->Message) {
    text = kUnknownError;
  } else {
    // The names are substituted as they stand: a '%' inside a name is text, not a placeholder.
    size_t next = 0;
    // The scan runs over the template, not over the growing result, so inserted values are never
    // examined for placeholders.
    for (const char* p = entry->Message; *p; ++p) {
      // Reading p[1] stays inside the string: p[0] is not the terminator here, so p[1] is at worst
      // the terminator itself. The letter only marks a placeholder; whether a name or a number is
      // printed depends on the row's value. A '%' followed by anything else is copied as ordinary
      // text.
      if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
        // The bound keeps a text with more than four placeholders from reading past the array. A
        // slot the row left unset holds kNone and adds nothing.
        if (next < entry->Values.size()) text += ValueText(entry->Values[next++], record);
        // Steps over the 's' or 'u' even when no value was left, and the loop's own increment then
        // moves to the character after it.
        ++p;
      } else {
        text += *p;
      }
    }
  }
  // The cut comes after substitution, so a long name counts towards the limit and the end of the
  // text may be lost, including a closing quote. The size test is needed because resize on a
  // shorter text would pad it with null characters up to 254.
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  return text;
}

// An empty result has two sources, a code without a row and a row whose Name is empty, and the
// caller cannot tell them apart. The name comes back for a row without a message text too:
// QDB_REMOTECALLBACK gives its name here, while GetErrorString answers with the unknown-error
// text.
std::string TranslateErrorConstant(uint16_t errorCode) {
  const TErrorEntry* entry = FindError(errorCode);
  return entry ? entry->Name : "";
}

}  // namespace qdb
