// Creating a file only when no file of that name exists yet.
//
// The registry's create empties a file that exists; where two processes (or two sessions) may
// race to make the same shared file, the loser must leave the winner's file alone. On disk this is
// an exclusive create of the operating system, which fails when the name exists; in memory it is
// the registry's existence test and create under the registry's section.
#pragma once

#include <string>

namespace qdb {

// True when this call created the file (empty, closed); false when it exists or cannot be made.
bool CreateNewFile(const std::string& name, bool inMemory);

}  // namespace qdb
