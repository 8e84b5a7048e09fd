// The objects of the server configuration: users, databases and procedures with the rights
// granted on them, and scheduled events. TConfiguration owns them all and reaches them only under
// its lock; none of them locks anything itself.
//
// Rights are 32-bit sets. Database rights, bit by bit: drRead, drInsert, drUpdate, drDelete,
// drCreate, drAlter, drDrop, drRename, drMaintain, drBackup, drRestore (an administrator holds
// all of them, 2047); procedure rights: prExecute.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/server_control.h"
#include "platform/rtl/date_time.h"

namespace qdb {

enum TDatabaseRight : uint32_t {
  drRead = 1u << 0,
  drInsert = 1u << 1,
  drUpdate = 1u << 2,
  drDelete = 1u << 3,
  drCreate = 1u << 4,
  drAlter = 1u << 5,
  drDrop = 1u << 6,
  drRename = 1u << 7,
  drMaintain = 1u << 8,
  drBackup = 1u << 9,
  drRestore = 1u << 10,
};
enum TProcedureRight : uint32_t { prExecute = 1u << 0 };

inline constexpr uint32_t kAdminRights = 2047;

// Names compared as the configuration keeps them: the platform's case-insensitive order, in
// which "*" comes before any letter.
struct TConfigNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

// An owning list of named objects, sorted and unique by TConfigNameLess. A name keeps the letter
// case it was added with.
template <typename T>
using TConfigList = std::map<std::string, std::unique_ptr<T>, TConfigNameLess>;

struct TConfigUser {
  std::string FullName;
  std::string Password;
  std::string Description{};
  bool Administrator = false;
  uint16_t MaxConnections = 100;
  uint16_t CurConnections = 0;  // counted while the server runs, never stored
};

// A grant: the rights of the user names matching a pattern.
struct TConfigGrant {
  uint32_t Rights = 0;
};

using TConfigDatabaseUser = TConfigGrant;
using TConfigProcedureUser = TConfigGrant;

// The grants of a database or procedure, by user-name pattern.
struct TConfigGrants {
  TConfigList<TConfigGrant> AuthorizedUsers;

  // The rights of the first grant, in sorted order, whose pattern matches the user name ("*" any
  // run of characters, case ignored); 0 when none does. "*" sorts first and so wins over a
  // grant that names the user.
  uint32_t Authorize(std::string_view userName) const;
};

struct TConfigDatabase {
  std::string Path;  // as entered, "/" turned into "\"
  std::string Description{};
  TConfigGrants Grants;
};

struct TConfigProcedure {
  std::string Description{};
  TConfigGrants Grants;
};

struct TConfigEvent {
  TEventTimetable Timetable;
  TDateTime LastRun = 0;    // start of the last completed run
  bool InProgress = false;  // never stored
  TDateTime StartRun = 0;   // start of the current run, never stored
};

}  // namespace qdb
