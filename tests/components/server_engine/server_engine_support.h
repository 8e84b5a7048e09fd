// The server side of the engine-component-as-server tests, kept out of their translation units:
// the server's headers bring the server's own rights enumerations, which the components name
// differently.
#pragma once

#include <cstdint>

namespace qdb::server_engine_testing {

// Gives the process's engine the server factory: ephemeral ports, no housekeeping timers.
void RegisterTestServer();
// Takes the factory back.
void UnregisterTestServer();
// The bound main port of the engine's running server, 0 without one.
int32_t ServerMainPort();

}  // namespace qdb::server_engine_testing
