// What an open database asks of the cursors and SQL statements registered with it.
//
// Cursors and statements are built above the storage layer; they derive from these interfaces and
// are handed to their database, which owns them from then on (TDataDirectory::AddDataCursor,
// AddQueryStatement). The database resets them when it is reset, hands them new callback data,
// frees one when asked (FreeDataCursor, FreeQueryStatement) and frees those left when it goes.
// A member is taken off the list before it is destroyed, so its destructor may still close the
// tables it used.
#pragma once

namespace qdb {

class TDirectoryMember {
 public:
  virtual ~TDirectoryMember() = default;
  // Closes what the member holds open (a cursor drops its use of the shared table); the member
  // stays registered.
  virtual void Reset() = 0;
  // Gives the new client datum to every callback the member has installed.
  virtual void CheckCallbacks(void* NewClientData) = 0;
};

class TDirectoryCursor : public TDirectoryMember {
 public:
  // The server's handle of a remote cursor; 0 for a local one.
  virtual int32_t RemoteID() const { return 0; }
};
class TDirectoryStatement : public TDirectoryMember {};

}  // namespace qdb
