// The removal of a test's scratch folders when its process ends however it ends: a crash, an
// abort, a sanitizer's report, a kill by a time-out. A destructor does not run then, so each
// process that makes a scratch folder starts a watcher of its own: a small shell program, apart
// from the process (not its child, so that a kill of the process and its children spares it),
// that the process tells of each folder it makes ("+path") and removes ("-path") over a socket.
// When the socket closes, as the process ends, the watcher removes the folders still listed.
// Without a watcher (it could not be started) a folder is only removed by its owner.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>

extern char** environ;

namespace qdb::test_support {

namespace scratch_watch_detail {

// Reads the list on its input; its end removes what is left. Each path goes to the removal
// between single quotes, a quote in it as '"'"', so that no character of it reaches the shell.
constexpr const char* kForgetter =
    "awk '/^\\+/ { keep[substr($0, 2)] = 1 } /^-/ { delete keep[substr($0, 2)] } "
    "END { for (p in keep) { gsub(/\\047/, \"\\047\\\"\\047\\\"\\047\", p); "
    "system(\"rm -rf -- \\047\" p \"\\047\") } }'";

// The list on descriptor 3; its end is the end of the process. Started in the background of a
// shell that ends at once, so that it belongs to no process of the test.
inline std::string WatcherScript() {
  return std::string("trap '' INT HUP TERM QUIT; ") + kForgetter + " <&3 3<&- &";
}

struct TWatcher {
  std::mutex Lock;
  pid_t Owner = 0;
  int Socket = -1;
};

inline TWatcher& Watcher() {
  static TWatcher* watcher = new TWatcher;  // never destroyed: folders outlive static objects
  return *watcher;
}

// The socket to this process's watcher, started on first use; -1 when none could be started.
inline int WatcherSocket(TWatcher& w) {
  if (w.Owner == ::getpid()) return w.Socket;
  // A forked child has its parent's socket: its own folders go to a watcher of its own.
  if (w.Socket >= 0) ::close(w.Socket);
  w.Owner = ::getpid();
  w.Socket = -1;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 3 the watcher's end of the socket, and nothing else of the process's: a file, a
  // socket or a lock the test holds must not outlive its closing there.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char shell[] = "/bin/sh";
  char option[] = "-c";
  std::string script = WatcherScript();
  char* arguments[] = {shell, option, script.data(), nullptr};
  pid_t shellPid = 0;
  const int spawned = ::posix_spawn(&shellPid, shell, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return -1;
  }
  int status = 0;
  ::waitpid(shellPid, &status, 0);
  // A watcher that falls behind is not waited for: the folder is then its owner's to remove.
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  w.Socket = ends[0];
  return w.Socket;
}

inline void Tell(char change, const std::string& path) {
  // One path a line: a path with a line break in it is its owner's alone to remove.
  if (path.find('\n') != std::string::npos) return;
  TWatcher& w = Watcher();
  const std::lock_guard<std::mutex> hold(w.Lock);
  const int socket = WatcherSocket(w);
  if (socket < 0) return;
  const std::string line = change + path + "\n";
  (void)::send(socket, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace scratch_watch_detail

// A folder made: the watcher removes it unless WatchedFolderRemoved follows.
inline void WatchFolder(const std::string& path) {
  scratch_watch_detail::Tell('+', path);
}
inline void WatchedFolderRemoved(const std::string& path) {
  scratch_watch_detail::Tell('-', path);
}

}  // namespace qdb::test_support
