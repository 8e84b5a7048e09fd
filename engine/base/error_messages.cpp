// The engine's error-message table: the symbolic name and message text of every engine code.
//
// A text's placeholders (%s a name, %u a number) take the values of the error record named in its
// row, in order. The rows are sorted by code for a binary search.
#include <algorithm>
#include <array>
#include <iterator>

#include "engine/base/engine_error.h"

namespace qdb {

namespace {

// The value of the error record a placeholder takes.
enum TErrorValue : uint8_t {
  kNone,
  kRemote,
  kUser,
  kDatabase,
  kTable,
  kField,
  kIndex,
  kMessage,
  kProcedure,
  kEvent,
  kLine,
  kColumn,
  kSession,
  kOSError,
};

struct TErrorEntry {
  uint16_t Code;
  const char* Name;     // empty when the code has no symbolic name
  const char* Message;  // null when the code has no text of its own
  std::array<TErrorValue, 4> Values;
};

constexpr TErrorEntry kErrors[] = {
    {0, "QDB_NONE", nullptr, {}},
    {8705, "QDB_BOF", "Beginning of table '%s' unexpectedly encountered", {kTable}},
    {8706, "QDB_EOF", "End of table '%s' unexpectedly encountered", {kTable}},
    {8708,
     "QDB_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {kTable}},
    {8709, "QDB_NOCURRREC", "No current record in the table '%s'", {kTable}},
    {8710, "QDB_RECNOTFOUND", "Record not found in the table '%s'", {kTable}},
    {8711, "QDB_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {kTable}},
    {8961, "QDB_HEADERCORRUPT", "Header information corrupt in the table '%s'", {kTable}},
    {8962, "QDB_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {kTable}},
    {8963, "QDB_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {kTable}},
    {8965, "QDB_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {kTable}},
    {9217, "QDB_READERR", "Error reading from the table or backup file '%s'", {kTable}},
    {9218, "QDB_WRITEERR", "Error writing to the table or backup file '%s'", {kTable}},
    {9477, "QDB_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {kTable}},
    {9479, "QDB_TABLEFULL", "The table '%s' is full and cannot contain any more data", {kTable}},
    {9480,
     "QDB_DATABASEFULL",
     "The database '%s' is full and cannot contain any more tables",
     {kDatabase}},
    {9482, "QDB_INTERNALLIMIT", "Too many filters defined for the table '%s'", {kTable}},
    {9487,
     "QDB_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table '%s'",
     {kTable}},
    {9492,
     "QDB_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     {kTable}},
    {9494, "QDB_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {kTable}},
    {9498,
     "QDB_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {kTable}},
    {9729,
     "QDB_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {kIndex, kTable}},
    {9730,
     "QDB_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {kField, kTable}},
    {9731,
     "QDB_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {kField, kTable}},
    {9732,
     "QDB_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {kField, kTable}},
    {9985,
     "QDB_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {kField, kTable}},
    {9993,
     "QDB_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {kTable}},
    {9998, "QDB_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {kTable}},
    {10000,
     "QDB_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {kField, kTable}},
    {10006,
     "QDB_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table "
     "'%s'",
     {kField, kTable}},
    {10010,
     "QDB_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {kTable}},
    {10015, "QDB_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {kTable}},
    {10022,
     "QDB_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {kIndex, kTable}},
    {10023,
     "QDB_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {kField, kIndex, kTable}},
    {10026,
     "QDB_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {kIndex, kTable}},
    {10027,
     "QDB_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {kIndex, kTable}},
    {10029, "QDB_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {kTable}},
    {10030, "QDB_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {kTable}},
    {10031, "QDB_TABLEOPEN", "The table '%s' is already in use", {kTable}},
    {10038,
     "QDB_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {kField, kTable}},
    {10050, "QDB_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {kTable}},
    {10051,
     "QDB_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u",
     {kTable, kMessage, kLine, kColumn}},
    {10221,
     "QDB_LOCKREADLOCK",
     "Cannot read lock the lock file for the database '%s'",
     {kDatabase}},
    {10222,
     "QDB_LOCKREADUNLOCK",
     "Cannot read unlock the lock file for the database '%s'",
     {kDatabase}},
    {10223,
     "QDB_LOCKWRITELOCK",
     "Cannot write lock the lock file for the database '%s'",
     {kDatabase}},
    {10224,
     "QDB_LOCKWRITEUNLOCK",
     "Cannot write unlock the lock file for the database '%s'",
     {kDatabase}},
    {10225, "QDB_READLOCK", "Cannot read lock the table '%s'", {kTable}},
    {10226, "QDB_READUNLOCK", "Cannot read unlock the table '%s'", {kTable}},
    {10227, "QDB_WRITELOCK", "Cannot write lock the table '%s'", {kTable}},
    {10228, "QDB_WRITEUNLOCK", "Cannot write unlock the table '%s'", {kTable}},
    {10229, "QDB_TRANSLOCK", "Transaction cannot lock the database '%s'", {kDatabase}},
    {10230, "QDB_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {kDatabase}},
    {10241, "QDB_LOCKED", "Cannot lock the table '%s'", {kTable}},
    {10242, "QDB_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {kTable}},
    {10243, "", "Cannot lock the session (ID: %u)", {kSession}},
    {10253, "QDB_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {kTable}},
    {10258, "QDB_RECLOCKFAILED", "Cannot lock record in the table '%s'", {kTable}},
    {10498,
     "QDB_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {kTable}},
    {10753,
     "QDB_NOTABLOB",
     "Invalid BLOB field '%s' specified for the table '%s'",
     {kField, kTable}},
    {11010, "QDB_OSENOENT", "Table or backup file '%s' does not exist", {kTable}},
    {11012,
     "QDB_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {kTable}},
    {11013, "QDB_OSEACCES", "Access denied to table or backup file '%s'", {kTable}},
    {11014, "QDB_OSEBADF", "Invalid operating system file handle for the table '%s'", {kTable}},
    {11016,
     "QDB_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {11023,
     "QDB_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {kTable}},
    {11025, "QDB_OSENOTSAM", "The table or backup file '%s' has been moved", {kTable}},
    {11047,
     "QDB_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {kOSError, kTable}},
    {11276,
     "QDB_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {kRemote}},
    {11277,
     "QDB_REMOTEENCRYPTREQ",
     "The database server at '%s' requires an encrypted connection",
     {kRemote}},
    {11279,
     "QDB_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {kMessage, kRemote}},
    {11280,
     "QDB_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {kRemote}},
    {11281,
     "QDB_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {kRemote}},
    {11282,
     "QDB_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "server or user connections has been reached",
     {kRemote}},
    {11283,
     "QDB_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {kRemote}},
    {11284, "QDB_REMOTECALLBACK", nullptr, {}},
    {11285,
     "QDB_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {kRemote}},
    {11286,
     "QDB_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {kRemote}},
    {11287,
     "QDB_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {kRemote}},
    {11288,
     "QDB_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {kUser, kDatabase, kRemote}},
    {11289,
     "QDB_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {kUser, kRemote}},
    {11290, "QDB_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291,
     "QDB_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {kUser, kRemote}},
    {11292,
     "QDB_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {kUser, kRemote}},
    {11293, "QDB_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294,
     "QDB_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {kDatabase, kRemote}},
    {11295,
     "QDB_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {kDatabase, kRemote}},
    {11296, "QDB_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297,
     "QDB_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {kUser, kDatabase, kRemote}},
    {11298,
     "QDB_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {kUser, kDatabase, kRemote}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300,
     "",
     "The procedure '%s' does not exist on the database server at '%s'",
     {kProcedure, kRemote}},
    {11301,
     "",
     "The procedure '%s' already exists on the database server at '%s'",
     {kProcedure, kRemote}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303,
     "",
     "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'",
     {kUser, kProcedure, kRemote}},
    {11304,
     "",
     "The procedure user '%s' already exists for the database '%s' on the database server at '%s'",
     {kUser, kProcedure, kRemote}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {kEvent, kRemote}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {kEvent, kRemote}},
    {11308,
     "QDB_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {kRemote}},
    {11309,
     "QDB_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {kTable, kMessage}},
    {11310,
     "QDB_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {kTable, kMessage}},
    {11312,
     "QDB_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {kTable, kMessage}},
    {11313,
     "QDB_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {kTable, kMessage}},
    {11314,
     "QDB_TRIGGERERROR",
     "An error occurred during a trigger on the table '%s' - %s",
     {kTable, kMessage}},
    {11315,
     "",
     "An error occurred during a transaction trigger on the database '%s' - %s",
     {kDatabase, kMessage}},
    {11949,
     "QDB_SQLPARSE",
     "SQL parsing error - %s at line %u, column %u",
     {kMessage, kLine, kColumn}},
    {11950, "QDB_SQLEXEC", "SQL execution error - %s", {kMessage}},
    {12035, "QDB_OLDVERSION", "The table '%s' is not the correct version", {kTable}},
    {12036, "QDB_BADSIGNATURE", "The table or backup file '%s' is not valid", {kTable}},
    {12292,
     "QDB_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {kField, kIndex, kTable}},
    {13060, "QDB_TABLEEXISTS", "The table '%s' already exists", {kTable}},
    {15001, "QDB_COMPRESS", "Error compressing data", {}},
    {15002, "QDB_UNCOMPRESS", "Error uncompressing data", {}},
    {15878,
     "QDB_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     {kTable}},
};

constexpr const char kUnknownError[] = "An unknown error occurred";
constexpr size_t kMaxErrorText = 254;

const TErrorEntry* FindError(uint16_t code) {
  auto entry = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                                [](const TErrorEntry& e, uint16_t c) { return e.Code < c; });
  return entry != std::end(kErrors) && entry->Code == code ? entry : nullptr;
}

std::string ValueText(TErrorValue value, const TLastError& record) {
  const TErrorNames& names = record.Names;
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

std::string GetErrorString(uint16_t errorCode, const TLastError& record) {
  const TErrorEntry* entry = FindError(errorCode);
  std::string text;
  if (!entry || !entry->Message) {
    text = kUnknownError;
  } else {
    // The names are substituted as they stand: a '%' inside a name is text, not a placeholder.
    size_t next = 0;
    for (const char* p = entry->Message; *p; ++p) {
      if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
        if (next < entry->Values.size()) text += ValueText(entry->Values[next++], record);
        ++p;
      } else {
        text += *p;
      }
    }
  }
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  return text;
}

std::string TranslateErrorConstant(uint16_t errorCode) {
  const TErrorEntry* entry = FindError(errorCode);
  return entry ? entry->Name : "";
}

}  // namespace qdb
