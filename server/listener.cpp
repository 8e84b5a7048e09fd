/*
 * Accepts connections on one thread and hands them to a pool of serving threads. An admitted
 * connection is counted by Admit, passed by Dispatch through a worker's pending slot, and counted
 * out by Release once its serving ends. The mutex lock_ guards the worker list, the stop flag and
 * the counts, and is let go while a client is served. A worker only marks itself finished;
 * ReapFinished joins it on the accept thread, and Stop joins those that remain.
 */
#include "server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "server/thread_priority.h"

namespace qdb {

namespace {

// Also the pace at which ended threads are joined while no client connects, as each turn of the
// accept loop reaps them.
constexpr int kAcceptSliceMs = 50;
constexpr int32_t kFirstBackOffMs = 50;
constexpr int32_t kLongestBackOffMs = 1000;

// Failures of accept that pass when descriptors or memory come free again; the others concern
// one connection only (it was reset before it was taken, say).
bool IsResourceFailure(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Reads errno, so it must be called before any other system call can overwrite it.
std::runtime_error SystemFailure(const char* what) {
  return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

TListener::TListener(TConnectionServerFactory factory) : factory_(std::move(factory)) {}

TListener::~TListener() { Stop(); }

// Does nothing while active, so new options need a Stop first. A throw leaves active_ false, and
// Start can be called again.
void TListener::Start(const TListenerOptions& options) {
  if (active_) return;
  options_ = options;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SystemFailure("socket");
  // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.Port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // An empty address keeps INADDR_ANY. inet_pton takes only dotted IPv4 text, so a host name ends
  // in the exception.
  if (!options.Address.empty() && ::inet_pton(AF_INET, options.Address.c_str(),
                                              &address.sin_addr) != 1) {
    ::close(fd);
    throw std::runtime_error("invalid address " + options.Address);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    // Built before close, which may change errno.
    const auto failure = SystemFailure("bind");
    ::close(fd);
    throw failure;
  }
  // Reads the bound port back, since with port 0 the system picks it during bind.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  listenFd_ = fd;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A previous Stop leaves this true, and the accept thread would return at once.
    stopping_ = false;
    openByAddress_.clear();
    open_ = 0;
  }
  active_ = true;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TListener::Stop() {
  if (!active_) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    for (auto& worker : workers_) {
      worker->server->Terminate();
      worker->wake.notify_all();
    }
  }
  // Joined before the descriptor is closed, because the accept thread still polls it. From here on
  // nothing adds or reaps workers.
  acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  // The list is taken out under the lock but joined without it: a worker needs lock_ to finish, so
  // joining while holding it would deadlock.
  std::list<std::unique_ptr<TWorker>> workers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker->thread.join();
  active_ = false;
}

int32_t TListener::ThreadCount() {
  std::lock_guard<std::mutex> guard(lock_);
  int32_t count = 0;
  for (auto& worker : workers_) count += worker->finished ? 0 : 1;
  return count;
}

int32_t TListener::IdleThreadCount() {
  std::lock_guard<std::mutex> guard(lock_);
  int32_t count = 0;
  for (auto& worker : workers_) count += (!worker->busy && !worker->finished) ? 1 : 0;
  return count;
}

void TListener::AcceptLoop() {
  int32_t backOff = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return;
    }
    ReapFinished();
    pollfd entry{listenFd_, POLLIN, 0};
    if (::poll(&entry, 1, kAcceptSliceMs) <= 0) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (!IsResourceFailure(error)) continue;
      ++acceptFailures_;
      // Zero back-off marks the first failure of a spell. The waits then run 50, 100, 200, 400,
      // 800 and 1000 ms, and stay at 1000 until an accept succeeds.
      if (backOff == 0 && options_.OnAcceptFailure) options_.OnAcceptFailure(std::strerror(error));
      backOff = backOff == 0 ? kFirstBackOffMs : std::min(backOff * 2, kLongestBackOffMs);
      if (!BackOff(backOff)) return;
      continue;
    }
    backOff = 0;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    if (const std::optional<TConnectionCap> cap = Admit(text)) {
      ++refused_;
      ::close(fd);
      ReportRefusal(*cap, text);
      continue;
    }
    try {
      auto connection = std::make_unique<TConnectionSocket>(fd, text);
      connection->SetReceiveSpin(options_.ReceiveSpin);
      Dispatch(std::move(connection));
    } catch (const std::exception&) {
      // No thread could be made for it: the connection is closed and no longer counted.
      std::lock_guard<std::mutex> guard(lock_);
      // Undoes the count made by Admit. Dispatch's own guard is already gone through unwinding, so
      // lock_ can be taken here.
      Release(text);
    }
  }
}

// Sleeps in slices rather than once, so a stop is noticed and ended threads are joined during a
// long wait.
bool TListener::BackOff(int32_t ms) {
  for (int32_t waited = 0; waited < ms; waited += kAcceptSliceMs) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return false;
    }
    ReapFinished();
    std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptSliceMs));
  }
  return true;
}

void TListener::Release(const std::string& address) {
  --open_;
  const auto counted = openByAddress_.find(address);
  // Dropping an address at zero limits the map to addresses with open connections.
  if (counted != openByAddress_.end() && --counted->second <= 0) openByAddress_.erase(counted);
}

std::optional<TConnectionCap> TListener::Admit(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  // The lookup inserts a zero count for a new address; a refusal removes it again below, so
  // refused clients leave no entry. When both caps are reached, Total is reported.
  int32_t& fromAddress = openByAddress_[address];
  if (open_ >= options_.MaxConnections || fromAddress >= options_.MaxConnectionsPerAddress) {
    const TConnectionCap cap = open_ >= options_.MaxConnections ? TConnectionCap::Total
                                                                 : TConnectionCap::PerAddress;
    if (fromAddress == 0) openByAddress_.erase(address);
    return cap;
  }
  ++fromAddress;
  ++open_;
  return std::nullopt;
}

void TListener::ReportRefusal(TConnectionCap cap, const std::string& address) {
  // Refusals at 0, 0.4 and 1.2 seconds give reports for the first and third; refused_ still counts
  // all three.
  const auto now = std::chrono::steady_clock::now();
  if (!options_.OnRefused ||
      (lastRefusalReport_ && now - *lastRefusalReport_ < std::chrono::seconds(1)))
    return;
  lastRefusalReport_ = now;
  options_.OnRefused(cap, address);
}

void TListener::Dispatch(std::unique_ptr<TConnectionSocket> connection) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& worker : workers_) {
    if (!worker->busy && !worker->finished) {
      worker->pending = std::move(connection);
      // Set here and not by the worker, so another Dispatch before it wakes cannot overwrite its
      // pending connection.
      worker->busy = true;
      worker->wake.notify_all();
      return;
    }
  }
  auto worker = std::make_unique<TWorker>();
  worker->server = factory_();
  worker->pending = std::move(connection);
  worker->busy = true;
  // Stays valid when the list changes, as the worker is held by unique_ptr and is destroyed only
  // after its thread is joined.
  TWorker* raw = worker.get();
  workers_.push_back(std::move(worker));
  try {
    raw->thread = std::thread([this, raw] {
      RunBelowNormalPriority();
      WorkerLoop(raw);
    });
  } catch (...) {
    workers_.pop_back();  // with the connection it was given, which closes
    throw;
  }
}

void TListener::WorkerLoop(TWorker* worker) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    worker->wake.wait(guard, [&] { return worker->pending != nullptr || stopping_; });
    // Nothing pending means the wait ended for a stop. A pending connection is taken even then, so
    // that it is closed and counted out.
    if (worker->pending == nullptr) break;
    std::unique_ptr<TConnectionSocket> connection = std::move(worker->pending);
    // Covers a connection dispatched after Stop had already gone through the workers.
    if (stopping_) connection->Shutdown();
    // Copied because the connection is destroyed before Release needs the address.
    const std::string address = connection->RemoteAddress();
    guard.unlock();
    worker->server->ClientExecute(*connection);
    connection.reset();  // the serving thread alone closes its descriptor
    guard.lock();
    Release(address);
    worker->busy = false;
    int32_t idle = 0;
    // The count includes this thread: with CacheSize 10, it stays as the tenth idle one and ends
    // as the eleventh.
    for (auto& other : workers_) idle += (!other->busy && !other->finished) ? 1 : 0;
    if (stopping_ || idle > options_.CacheSize) break;
  }
  worker->finished = true;
}

void TListener::ReapFinished() {
  // Moved out first, so that joining does not hold up threads waiting for lock_.
  std::list<std::unique_ptr<TWorker>> finished;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if ((*it)->finished) {
        finished.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& worker : finished) worker->thread.join();
}

}  // namespace qdb
