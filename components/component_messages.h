// The texts of the errors the engine's components raise (EDatabaseError); "%s" takes the name
// concerned.
#pragma once

namespace qdb::msg {

// These are fixed texts without a placeholder, so they can be raised as they stand. The "inline"
// gives the whole program one array per text however many source files include this header; with
// "constexpr" alone, each source file would get its own copy.
inline constexpr char kEngineActive[] = "Cannot perform this operation when the engine is active";
inline constexpr char kEngineNotActive[] =
    "Cannot perform this operation when the engine is not active";
inline constexpr char kNoEngine[] = "The engine's components have not been started";
// The "%s" needs exactly one string argument when the text is formatted. Adding or dropping a
// placeholder here means changing the places that raise it too, since the compiler doesn't tie the
// two together.
inline constexpr char kSessionNameInvalid[] = "Session name '%s' is not valid";

inline constexpr char kSessionInactive[] = "Cannot perform this operation on an inactive session";
inline constexpr char kSessionActive[] = "Cannot perform this operation on an active session";
inline constexpr char kAutoSessionActive[] =
    "Cannot perform this operation on the active auto-session";
inline constexpr char kSessionNameMissing[] = "Session name is missing";
inline constexpr char kSessionNameExists[] = "Session name '%s' already exists";
inline constexpr char kAutoSessionOnly[] = "The active auto-session can be the only active session";
inline constexpr char kAutoSessionExists[] = "This auto-session already exists";

inline constexpr char kDatabaseClosed[] = "Cannot perform this operation on a closed database";
inline constexpr char kDatabaseOpen[] = "Cannot perform this operation on an open database";
inline constexpr char kDatabaseNameMissing[] = "Database name is missing";
// Unlike the open and closed texts above, the two transaction texts carry the database name, so
// whoever raises them must have that name at hand.
inline constexpr char kNoActiveTransaction[] = "Database '%s' has no active transaction";
inline constexpr char kActiveTransaction[] = "Database '%s' already has an active transaction";
inline constexpr char kDatabaseNameInvalid[] = "Database name '%s' is not valid";
inline constexpr char kDatabaseNameExists[] = "Database name '%s' already exists";

inline constexpr char kMissingTableName[] = "Missing table name";
inline constexpr char kIncompatibleTables[] = "Source and destination tables are incompatible";
inline constexpr char kOnePrimaryIndex[] = "Only one primary index allowed per table";
// The limit is spelled out in the text and not taken from a constant, so a changed limit has to be
// changed here by hand. "More than" makes the number itself still valid: 1024 fields pass, 1025
// don't.
inline constexpr char kTooManyFieldDefs[] = "More than 1024 fields are defined";
inline constexpr char kTooManySecondaryIndexes[] = "More than 30 secondary indexes are defined";
// The placeholder takes the index name, not the field that went over the limit; 128 key fields are
// still within it.
inline constexpr char kTooManyKeyFields[] = "Index '%s' has more than 128 key fields";
inline constexpr char kTooManyTransferFields[] =
    "More than 1024 fields are listed for import or export";

inline constexpr char kFunctionNotFound[] = "Function '%s' not found";
inline constexpr char kNoFunctionResultType[] = "No function result type for function '%s'";
inline constexpr char kNoFunctionParamType[] =
    "Function parameter data type missing for function '%s'";
inline constexpr char kTooManyFunctions[] = "More than 1024 functions are declared";
// The one argument is the function's name. The 64 is literal text, so passing a count as well
// would leave it without a placeholder.
inline constexpr char kTooManyFunctionParams[] = "Function '%s' declares more than 64 arguments";

inline constexpr char kNoTableHandle[] = "Error creating table handle";
inline constexpr char kNoSQLStatement[] = "No SQL statement available";
inline constexpr char kFieldNotInIndex[] = "Field '%s' is not in the current index";
inline constexpr char kTooManyLocateFields[] = "Too many fields for locate";
inline constexpr char kBlobNotForLocate[] = "Blob field '%s' not allowed in locate or lookup";
inline constexpr char kNoIndexFields[] = "No fields defined for the current index";
inline constexpr char kIndexFieldRange[] = "Field index out of range";
inline constexpr char kNoIndexFieldAccess[] = "Cannot access index field '%s'";

}  // namespace qdb::msg
