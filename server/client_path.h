// The one check of file names a client hands the server. By default a client-named file stays in
// the folder the server gives it (a database's folder, the in-memory area of its process): the
// name must not be empty and must hold no path delimiter, no ".." and no wildcard. The host may
// lift the rule (qdbsrv --allow-any-path).
#pragma once

#include <cstdint>
#include <string_view>

namespace qdb {

enum class TClientPathPolicy : uint8_t { StayInFolder, AllowAnyPath };

bool ClientPathAllowed(std::string_view name, TClientPathPolicy policy);

// Whether a table name a client sends names a table of the database it is sent for: no path
// delimiter, drive or "..", whatever the server allows for file names.
bool IsTableName(std::string_view name);

}  // namespace qdb
