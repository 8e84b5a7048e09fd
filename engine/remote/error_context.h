// The error context of error replies, and its reading on the client.
//
// An error reply's body (and the cache-error callback's) holds eight string items: user,
// database, table, field, index, message, procedure and scheduled event names; to a peer of 4.09
// or later, two Integer items follow with the error's line and column. The table travels without
// its folder and without the engine's data-file extension. An exception that is not an engine
// error sends its message alone, every name empty and the position 0.
//
// The invalid-request reply (result 11308) carries an empty context.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/remote/message_codec.h"

namespace qdb {

// The table name as an error context carries it: "data/T09_ACER.dat" gives "T09_ACER".
std::string TableNameForPeer(std::string_view tableName, std::string_view dataExtension);

// Appends the context of `error` to the body being built, for the codec's peer version.
void PackException(TMessageCodec& codec, const std::exception& error,
                   std::string_view dataExtension);

// Builds the whole invalid-request reply: result 11308 and an empty context.
void PackInvalidRequestReply(TMessageCodec& codec);

// Reads the context of the opened reply and raises the engine error with the reply's result
// code, naming `remoteName` (the server's host name, else its address) as the remote location.
[[noreturn]] void UnpackException(TMessageCodec& codec, const std::string& remoteName);

// UnpackException when the opened reply's result code is not 0.
void CheckForException(TMessageCodec& codec, const std::string& remoteName);

}  // namespace qdb
