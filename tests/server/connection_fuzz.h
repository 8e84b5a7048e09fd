// One connection's bytes, whatever they are, served by a main-port connection thread exactly as
// the listener's cache thread serves an accepted socket (ClientExecute), against one server
// kept for the whole run. The bytes arrive through a socket pair and then the peer's end, as if
// the client had sent them and gone; replies are read and dropped meanwhile.
//
// The server answers every handshake with the same challenge, so that the seeds' logins hold and
// mutations reach the requests behind them; guessing costs nothing here, and the configuration
// lives in a scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qdb::server_test {

void FuzzConnection(std::span<const uint8_t> bytes);

// Successful logins so far, to show that conversations reach past the login.
int32_t FuzzLoginCount();

// Drops every disconnected session the conversations left on the server, as its sweep does when
// no dead session may stay, and answers the in-memory files still there afterwards: none, unless
// a conversation leaked a database or its lock file.
size_t DropFuzzSessions();

// Whole conversations: a handshake, a login and requests behind it, plain and enciphered.
std::vector<std::vector<uint8_t>> ConnectionSeeds();

}  // namespace qdb::server_test
