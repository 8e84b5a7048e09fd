// The start-up every host of the database server shares: the command line, the passwords, the
// stop signals, the log file, the ready line and the orderly stop. qdbsrv and the hosts that run
// the server under an engine component with procedures of their own (the tests' and the
// benchmarks') differ only in how they bring their engine up as a server.
//
//   HOST [--name TEXT] [--description TEXT] [--main-address A] [--main-port N]
//        [--main-threads N] [--admin-address A] [--admin-port N] [--admin-threads N]
//        [--encrypted-only] [--config FILE] [--log FILE] [--log-max-size BYTES]
//        [--allow-any-path] [--max-connections N] [--max-connections-per-address N]
//        [--encryption-password-file FILE] [--no-encryption-password]
//        [--config-password-file FILE] [--insecure-config] [--admin-password-file FILE]
//        [--transaction-grace SECONDS] [--user-delay-cap MS] [--session-memory MB]
//        [--user-memory MB]
//
// --transaction-grace: how long a logged-in client may be without its connection before its open
// transactions are rolled back and its locks released (60 seconds unless given); its session
// stays for a reconnection until the configuration's DeadSessionExpires. --user-delay-cap: the
// longest a login naming a user waits for that user's failed logins from every address (5,000
// ms unless given). --session-memory and --user-memory: the megabytes one session, and all
// sessions of one user together, may hold through cursors, statements and open BLOBs (64 and
// 256 unless given; 0 for no bound).
//
// Passwords never come from the command line, where other users can read them: from a file, or
// from QDBSRV_ENCRYPTION_PASSWORD, QDBSRV_CONFIG_PASSWORD and QDBSRV_ADMIN_PASSWORD. Without an
// encryption password the server does not start, unless --no-encryption-password says so, which
// it logs. Without a configuration password it does not start either, unless --insecure-config
// says so, which it logs: the configuration file holds the users' passwords, and the built-in
// key hides them from nobody. A new configuration (no file yet) needs the administrator's
// password; an existing one keeps its own. Once both listeners run, one line "qdbsrv ready main port N admin port M" goes
// to standard output with the bound ports. SIGTERM or SIGINT stops the server; the exit status
// is 0 then, 2 for a wrong command line and 1 when the server could not start.
#pragma once

#include <functional>
#include <string>

namespace qdb {

class TDataEngine;
class TDataServer;
struct TDataServerOptions;
struct TServerParams;

struct TServerHost {
  // The name in the messages on standard error.
  std::string Program = "qdbsrv";
  // Brings the engine up as a server with these options (the log hooks already set) and answers
  // the running server. Called once, after the stop signals are blocked, so threads it starts
  // leave them to the start-up.
  std::function<TDataServer&(const TDataServerOptions& options)> Start;
  // Takes the engine down again: frees the server (stopping the timers and listeners, joining
  // every thread, writing the configuration).
  std::function<void()> Stop;
};

// Runs the server from the command line until a stop signal; answers the exit status.
int RunServerHost(int argc, char** argv, const TServerHost& host);

// The engine's server arguments for the options, as a server engine's Initialize takes them.
TServerParams ServerParamsOf(const TDataServerOptions& options);

// Gives the engine the server factory with the options (RegisterDataServer), runs `start`, which
// starts the engine as a server engine (directly, or through an engine component of type
// etServer), and answers the server the engine made. This header names the server's types
// without their definitions, so that a host built on the components, whose rights enumerations
// are the components' own, can include it.
TDataServer& StartServerEngine(TDataEngine& engine, const TDataServerOptions& options,
                               const std::function<void()>& start);

}  // namespace qdb
