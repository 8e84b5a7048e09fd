// The engine's error codes by name: every code the engine raises or answers, defined once.
//
// The message texts and the symbolic names a caller can read back live in error_messages.cpp, whose
// rows are keyed by these constants. A code with no symbolic name in that table still has a name
// here, so no raise is written with a bare number.
#pragma once

#include <cstdint>

namespace qdb {

inline constexpr uint16_t QDB_NONE = 0;
inline constexpr uint16_t QDB_BOF = 8705;
inline constexpr uint16_t QDB_EOF = 8706;
inline constexpr uint16_t QDB_KEYORRECDELETED = 8708;
inline constexpr uint16_t QDB_NOCURRREC = 8709;
inline constexpr uint16_t QDB_RECNOTFOUND = 8710;
inline constexpr uint16_t QDB_ENDOFBLOB = 8711;
inline constexpr uint16_t QDB_HEADERCORRUPT = 8961;
inline constexpr uint16_t QDB_FILECORRUPT = 8962;
inline constexpr uint16_t QDB_MEMOCORRUPT = 8963;
inline constexpr uint16_t QDB_INDEXCORRUPT = 8965;
inline constexpr uint16_t QDB_READERR = 9217;
inline constexpr uint16_t QDB_WRITEERR = 9218;
inline constexpr uint16_t QDB_RECTOOBIG = 9477;
inline constexpr uint16_t QDB_TABLEFULL = 9479;
inline constexpr uint16_t QDB_DATABASEFULL = 9480;
inline constexpr uint16_t QDB_INTERNALLIMIT = 9482;
inline constexpr uint16_t QDB_INDEXLIMIT = 9487;
inline constexpr uint16_t QDB_FLDLIMIT = 9492;
inline constexpr uint16_t QDB_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t QDB_BLOBLIMIT = 9498;
inline constexpr uint16_t QDB_KEYVIOL = 9729;
inline constexpr uint16_t QDB_MINVALERR = 9730;
inline constexpr uint16_t QDB_MAXVALERR = 9731;
inline constexpr uint16_t QDB_REQDERR = 9732;
inline constexpr uint16_t QDB_OUTOFRANGE = 9985;
inline constexpr uint16_t QDB_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t QDB_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t QDB_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t QDB_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t QDB_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t QDB_INVALIDPASSWORD = 10015;
inline constexpr uint16_t QDB_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t QDB_INVALIDIDXDESC = 10023;
inline constexpr uint16_t QDB_INVALIDKEY = 10026;
inline constexpr uint16_t QDB_INDEXEXISTS = 10027;
inline constexpr uint16_t QDB_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t QDB_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t QDB_TABLEOPEN = 10031;
inline constexpr uint16_t QDB_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t QDB_NOSUCHFILTER = 10050;
inline constexpr uint16_t QDB_INVALIDFILTER = 10051;
inline constexpr uint16_t QDB_LOCKREADLOCK = 10221;
inline constexpr uint16_t QDB_LOCKREADUNLOCK = 10222;
inline constexpr uint16_t QDB_LOCKWRITELOCK = 10223;
inline constexpr uint16_t QDB_LOCKWRITEUNLOCK = 10224;
inline constexpr uint16_t QDB_READLOCK = 10225;
inline constexpr uint16_t QDB_READUNLOCK = 10226;
inline constexpr uint16_t QDB_WRITELOCK = 10227;
inline constexpr uint16_t QDB_WRITEUNLOCK = 10228;
inline constexpr uint16_t QDB_TRANSLOCK = 10229;
inline constexpr uint16_t QDB_TRANSUNLOCK = 10230;
inline constexpr uint16_t QDB_LOCKED = 10241;
inline constexpr uint16_t QDB_UNLOCKFAILED = 10242;
inline constexpr uint16_t QDB_SESSIONLOCKFAILED = 10243;
// The database's lock file was deleted or replaced under the process that has it open: no lock
// it takes there is seen by the processes that open the folder afterwards.
inline constexpr uint16_t QDB_LOCKFILEREPLACED = 10249;
// A write refused because the database opened read-only, its lock file not writable here.
inline constexpr uint16_t QDB_LOCKFILEREADONLY = 10250;
inline constexpr uint16_t QDB_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t QDB_RECLOCKFAILED = 10258;
inline constexpr uint16_t QDB_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t QDB_NOTABLOB = 10753;
inline constexpr uint16_t QDB_OSENOENT = 11010;
inline constexpr uint16_t QDB_OSEMFILE = 11012;
inline constexpr uint16_t QDB_OSEACCES = 11013;
inline constexpr uint16_t QDB_OSEBADF = 11014;
inline constexpr uint16_t QDB_OSENOMEM = 11016;
inline constexpr uint16_t QDB_OSENODEV = 11023;
inline constexpr uint16_t QDB_OSENOTSAM = 11025;
// No room left on the disk (or in the process's allowance of file size) for a write.
inline constexpr uint16_t QDB_OSENOSPC = 11040;
inline constexpr uint16_t QDB_OSUNKNOWN = 11047;
inline constexpr uint16_t QDB_REMOTECOMMLOST = 11276;
inline constexpr uint16_t QDB_REMOTEENCRYPTREQ = 11277;
inline constexpr uint16_t QDB_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t QDB_REMOTECONNECT = 11280;
inline constexpr uint16_t QDB_REMOTENOLOGIN = 11281;
inline constexpr uint16_t QDB_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t QDB_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t QDB_REMOTECALLBACK = 11284;
inline constexpr uint16_t QDB_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t QDB_REMOTEVERSION = 11286;
inline constexpr uint16_t QDB_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t QDB_REMOTENOTAUTH = 11288;
inline constexpr uint16_t QDB_REMOTENOTADMIN = 11289;
inline constexpr uint16_t QDB_REMOTEINVUSER = 11290;
inline constexpr uint16_t QDB_REMOTENOUSER = 11291;
inline constexpr uint16_t QDB_REMOTEDUPUSER = 11292;
inline constexpr uint16_t QDB_REMOTEINVDB = 11293;
inline constexpr uint16_t QDB_REMOTENODB = 11294;
inline constexpr uint16_t QDB_REMOTEDUPDB = 11295;
inline constexpr uint16_t QDB_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t QDB_REMOTENODBUSER = 11297;
inline constexpr uint16_t QDB_REMOTEDUPDBUSER = 11298;
inline constexpr uint16_t QDB_INVPROCEDURENAME = 11299;
inline constexpr uint16_t QDB_PROCEDURENOTFOUND = 11300;
inline constexpr uint16_t QDB_PROCEDUREEXISTS = 11301;
inline constexpr uint16_t QDB_INVPROCEDUREUSER = 11302;
inline constexpr uint16_t QDB_PROCEDUREUSERNOTFOUND = 11303;
inline constexpr uint16_t QDB_PROCEDUREUSEREXISTS = 11304;
inline constexpr uint16_t QDB_INVEVENTNAME = 11305;
inline constexpr uint16_t QDB_EVENTNOTFOUND = 11306;
inline constexpr uint16_t QDB_EVENTEXISTS = 11307;
inline constexpr uint16_t QDB_REMOTEINVREQUEST = 11308;
inline constexpr uint16_t QDB_IMPORTERROR = 11309;
inline constexpr uint16_t QDB_EXPORTERROR = 11310;
inline constexpr uint16_t QDB_LOADSTREAMERROR = 11312;
inline constexpr uint16_t QDB_SAVESTREAMERROR = 11313;
inline constexpr uint16_t QDB_TRIGGERERROR = 11314;
inline constexpr uint16_t QDB_TRANSTRIGGERERROR = 11315;
// Raised by the component layer when a host's SQL-trigger handler fails; the engine gives it
// neither a name nor a text of its own.
inline constexpr uint16_t QDB_SQLTRIGGERERROR = 11316;
// A database server answers it to a session whose transaction it rolled back while the session
// had no connection, for every write, start, commit and rollback in that transaction until the
// client's rollback ends it.
inline constexpr uint16_t QDB_REMOTETRANSLOST = 11317;
inline constexpr uint16_t QDB_SQLPARSE = 11949;
inline constexpr uint16_t QDB_SQLEXEC = 11950;
inline constexpr uint16_t QDB_OLDVERSION = 12035;
inline constexpr uint16_t QDB_BADSIGNATURE = 12036;
inline constexpr uint16_t QDB_SEARCHCOLREQD = 12292;
inline constexpr uint16_t QDB_TABLEEXISTS = 13060;
inline constexpr uint16_t QDB_COMPRESS = 15001;
inline constexpr uint16_t QDB_UNCOMPRESS = 15002;
inline constexpr uint16_t QDB_CANNOTLOADLDDRV = 15878;

}  // namespace qdb
