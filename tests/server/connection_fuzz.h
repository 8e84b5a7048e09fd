// One connection's bytes, whatever they are, served by a main-port connection thread exactly as
// the listener's cache thread serves an accepted socket (ClientExecute), against one server
// kept for the whole run. The bytes arrive through a socket pair and then the peer's end, as if
// the client had sent them and gone; replies are read and dropped meanwhile.
//
// The server answers every handshake with the same challenge, so that the seeds' logins hold and
// mutations reach the requests behind them; guessing costs nothing here, and the configuration
// lives in a scratch folder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qdb::server_test {

void FuzzConnection(std::span<const uint8_t> bytes);

// Successful logins so far, to show that conversations reach past the login.
int32_t FuzzLoginCount();

// Whole conversations: a handshake, a login and requests behind it, plain and enciphered.
std::vector<std::vector<uint8_t>> ConnectionSeeds();

}  // namespace qdb::server_test
