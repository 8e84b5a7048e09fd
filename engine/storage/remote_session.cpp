/*
 * Speaks for a data session to its server over one channel: it connects, logs in, sends requests,
 * waits for replies and keeps local objects for the databases it opens. A call takes a TRequest
 * guard, then BeginRequest, the Pack calls, SendReceive and the Unpack calls, in that order and
 * under the guard to the end. SendReceive meets a lost connection by reconnecting once and
 * repeating the request where that is allowed. Callbacks that the server raises during a call are
 * served on the way. A ping thread shares the channel, so the traffic rests on the recursive
 * session lock.
 */
#include "engine/storage/remote_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/base/os_process.h"
#include "engine/base/request_code_values.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// Servers from these versions on know these items.
constexpr int64_t kVersionBuildNumber = 42300;
constexpr int64_t kVersionUniqueID = 43800;
constexpr int64_t kVersionKeepSharedTables = 41700;
constexpr int64_t kVersionRemoveMemoryTables = 42000;
constexpr int32_t kConnectWaitMs = 10000;
constexpr int kMaxLoginAttempts = 3;

// Trace texts are cut to this many characters.
std::string TraceText(const std::string& text) { return text.substr(0, 255); }

}  // namespace

TRemoteSession::TRemoteSession(TDataSession& owner) : FOwner(owner) {}

TRemoteSession::~TRemoteSession() {
  // Before the lock is taken: the ping thread takes it too, and joining that thread while holding
  // it could wait for ever.
  StopPing();
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  Disconnect();
}

// ---- settings ----

void TRemoteSession::SetCompression(uint8_t value) {
  FCompression = std::min<uint8_t>(value, 9);
  if (FChannel) FChannel->SetCompression(FCompression);
}

void TRemoteSession::SetIsEncrypted(bool value) {
  // Ignored while connected, because OpenChannel sets the channel's cipher from this flag and the
  // password before a connection is opened.
  if (!FConnected) FIsEncrypted = value;
}

void TRemoteSession::SetEncryptPassword(const std::string& value) {
  if (!FConnected) FEncryptPassword = value;
}

std::string TRemoteSession::GetRemoteLocation() const { return Host.empty() ? Address : Host; }

std::string TRemoteSession::GetRemoteEngineVersion() const {
  // The version divided by 10000 is the major number; the remainder makes four digits, loses its
  // trailing zeros and is padded to two decimals: 43800 gives 4.38, 40900 gives 4.09, and 42000
  // gives 4.2 and then 4.20.
  std::string text = std::to_string(FRemoteEngineVersion / 10000) + ".";
  const int64_t fraction = FRemoteEngineVersion % 10000;
  std::string digits = std::to_string(fraction);
  digits.insert(0, 4 - std::min<size_t>(4, digits.size()), '0');
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  text += digits;
  while (text.size() < 4) text += '0';
  return text + " Build " + std::to_string(FRemoteEngineBuildNumber);
}

void TRemoteSession::SetCallbacks(TRemoteSessionCallbacks callbacks) {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  FCallbacks = std::move(callbacks);
}

// ---- connection ----

void TRemoteSession::RaiseLost() {
  RaiseError(QDB_REMOTECOMMLOST, {.RemoteName = GetRemoteLocation()});
}

void TRemoteSession::RaiseCannotConnect() {
  RaiseError(QDB_REMOTECONNECT, {.RemoteName = GetRemoteLocation()});
}

std::string TRemoteSession::ProcessText() const {
  // Computer name and process number run together. The handshake, a reconnection and the removal
  // of memory tables all send it, so it has to come out the same each time.
  return GetComputerNameStr() + std::to_string(GetProcessIdentifier());
}

void TRemoteSession::Trace(TTraceEventType event, uint32_t elapsedMs) {
  if (!Tracing || !FCallbacks.Trace) return;
  TDataTraceRecord record;
  record.DateTime = Now();
  record.EventType = event;
  record.ElapsedTime = static_cast<int32_t>(elapsedMs);
  record.RemoteEncryption = FIsEncrypted;
  record.RemoteCompression = FCompression;
  record.RemoteHost = TraceText(Host);
  record.RemoteAddress = TraceText(Address);
  record.RemotePort = Port;
  record.RemoteService = TraceText(Service);
  record.RemoteUser = TraceText(UserName);
  try {
    FCallbacks.Trace(record);
  } catch (...) {
    // A trace must never end the operation it reports.
  }
}

// Leaves either an open channel with FConnected set or a closed one and an error. Whatever goes
// wrong inside, even in making the channel, reaches the caller as the one error for a failed
// connection.
void TRemoteSession::OpenChannel(TTraceEventType event) {
  const uint32_t start = GetTicks();
  try {
    if (!FChannel) FChannel = FOwner.DataEngine()->MakeRemoteChannel();
    if (!FChannel) RaiseCannotConnect();
    FChannel->SetCipher(FIsEncrypted, FEncryptPassword);
    FChannel->SetCompression(FCompression);
    if (!FChannel->Open({.Host = Host, .Address = Address, .Port = Port}, kConnectWaitMs))
      RaiseCannotConnect();
  } catch (...) {
    Disconnect();
    RaiseCannotConnect();
  }
  FConnected = true;
  Trace(event, TicksElapsed(start, GetTicks()));
}

void TRemoteSession::Connect() {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  if (FConnected) return;
  // A first connection forgets the wish not to be asked and the identity of the former server
  // session; Reconnect relies on that identity and leaves it alone.
  FReconnectStopAsking = false;
  FRemoteID = 0;
  FRemoteUniqueID.clear();
  OpenChannel(teConnect);
  Handshake();
}

void TRemoteSession::Handshake() {
  // Puts the channel in its clear first-exchange mode and ends that mode on every way out, errors
  // included. The reference stays valid because Disconnect closes the channel but keeps the
  // object.
  struct TInitializing {
    TRemoteChannel& channel;
    explicit TInitializing(TRemoteChannel& c) : channel(c) { channel.SetInitializing(true); }
    ~TInitializing() { channel.SetInitializing(false); }
  } initializing(*FChannel);
  // The server's version is not known until its reply is read, so it counts as 0 until the end of
  // this method.
  FChannel->SetPeerVersion(0);
  FChannel->BeginPack(REQUEST_CONNECTPARAMS);
  const int64_t version = kClientVersion;
  FChannel->Pack(&version, sizeof version);
  PackByte(FIsEncrypted ? 1 : 0);
  PackString(ProcessText());
  PackInteger(static_cast<int32_t>(GetThreadIdentifier()));
  FChannel->EndPack();
  if (!FChannel->Transmit(TimeOut * 1000, {}) ||
      FChannel->ReadReply(TimeOut * 1000, {}) != TRemoteRead::Complete) {
    Disconnect();
    RaiseCannotConnect();
  }
  const uint16_t result = FChannel->ResultCode();
  if (result != 0) {
    Disconnect();
    RaiseError(result, {.RemoteName = GetRemoteLocation()});
  }
  // The items are read in a fixed order, and the version has to be in hand before the two items
  // that depend on it. A server at 42000 is taken to send neither build number nor unique ID, one
  // at 42300 the build number only.
  FRemoteID = UnpackInteger();
  FChannel->Unpack(&FRemoteEngineVersion, sizeof FRemoteEngineVersion);
  FRemoteEngineBuildNumber = FRemoteEngineVersion >= kVersionBuildNumber ? UnpackInteger() : 0;
  FChannel->SkipUnpack();  // the server's edition
  if (FRemoteEngineVersion >= kVersionUniqueID) FRemoteUniqueID = UnpackString();
  FChannel->ReadLoginChallenge();
  FChannel->SetPeerVersion(FRemoteEngineVersion);
}

void TRemoteSession::Reconnect() {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  if (FConnected) return;
  OpenChannel(teReconnect);
  // The interrupted request is kept aside, to be sent again on the new connection.
  FChannel->SaveRequest();
  {
    // On every way out of the block the first-exchange mode ends and the saved request comes back,
    // so that the caller can transmit it again without packing it anew.
    struct TInitializing {
      TRemoteChannel& channel;
      explicit TInitializing(TRemoteChannel& c) : channel(c) { channel.SetInitializing(true); }
      ~TInitializing() {
        channel.SetInitializing(false);
        channel.RestoreRequest();
      }
    } initializing(*FChannel);
    FChannel->BeginPack(REQUEST_RECONNECT);
    const int64_t version = kClientVersion;
    FChannel->Pack(&version, sizeof version);
    // This number, joined by FRemoteUniqueID for servers from 43800 on, tells the server which of
    // its sessions is meant; both date from the handshake.
    PackInteger(FRemoteID);
    PackByte(FIsEncrypted ? 1 : 0);
    PackString(ProcessText());
    PackInteger(static_cast<int32_t>(GetThreadIdentifier()));
    if (FRemoteEngineVersion >= kVersionUniqueID) PackString(FRemoteUniqueID);
    FChannel->EndPack();
    if (!FChannel->Transmit(TimeOut * 1000, {}) ||
        FChannel->ReadReply(TimeOut * 1000, {}) != TRemoteRead::Complete) {
      Disconnect();
      RaiseCannotConnect();
    }
  }
  const uint16_t result = FChannel->ResultCode();
  if (result != 0) {
    Disconnect();
    RaiseError(result, {.RemoteName = GetRemoteLocation()});
  }
}

void TRemoteSession::Disconnect() {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  if (FConnected) {
    const uint32_t start = GetTicks();
    if (FChannel) FChannel->Close();
    FConnected = false;
    Trace(teDisconnect, TicksElapsed(start, GetTicks()));
  } else if (FChannel) {
    FChannel->Close();
  }
}

void TRemoteSession::HandleReconnect() {
  // Set when the callback refused and wished not to be asked again; from then on calls abort
  // without a prompt until Connect clears it.
  if (FReconnectStopAsking) throw EAbort();
  if (FCallbacks.Reconnect) {
    bool proceed = true;
    bool stopAsking = FReconnectStopAsking;
    FCallbacks.Reconnect(proceed, stopAsking);
    FReconnectStopAsking = stopAsking;
    if (!proceed) throw EAbort();
    FReconnectStopAsking = false;
  }
  Reconnect();
}

void TRemoteSession::CheckForConnection(bool Interactive) {
  if (FConnected) return;
  if (Interactive) {
    HandleReconnect();
  } else {
    Reconnect();
  }
}

// ---- login ----

void TRemoteSession::Login() {
  Connect();
  // Counts the refused logins: after the first and the second the loop goes round again, the third
  // falls through to the error below.
  for (int invalid = 0;;) {
    if (UserName.empty() || Password.empty()) {
      // Copies, so a cancelled prompt leaves the session's own name and password as they were.
      std::string user = UserName;
      std::string password = Password;
      if (!FCallbacks.Login || !FCallbacks.Login(user, password)) {
        Disconnect();
        throw EAbort();
      }
      UserName = user;
      Password = password;
    }
    uint16_t result;
    {
      // Login sends and receives by itself instead of through SendReceive: there is no
      // reconnecting and repeating here, and the result code is judged below rather than raised at
      // once.
      TRequest request(*this);
      FChannel->BeginPack(REQUEST_LOGIN);
      FChannel->PackLogin(UserName, Password);
      FChannel->EndPack();
      Send();
      uint16_t type = 0;
      bool isCallback = false;
      Receive(type, isCallback);
      // Taken inside the block, since the guard's end shrinks the buffers that hold the reply.
      result = FChannel->ResultCode();
    }
    if (result == 0) {
      FLoggedIn = true;
      StartPing();
      return;
    }
    if (result == QDB_REMOTEINVLOGIN) {
      UserName.clear();
      Password.clear();
      if (++invalid < kMaxLoginAttempts) continue;
    }
    const std::string user = UserName;
    Disconnect();
    RaiseError(result, {.RemoteName = GetRemoteLocation(), .UserName = user});
  }
}

void TRemoteSession::Logout() {
  if (!FLoggedIn) return;
  StopPing();
  try {
    TRequest request(*this);
    CheckForConnection(true);
    FChannel->BeginPack(REQUEST_LOGOUT);
    FChannel->EndPack();
    bool sent = FChannel->Transmit(TimeOut * 1000, {});
    if (!sent) {
      Disconnect();
      HandleReconnect();
      // Reconnect has put the packed logout back, so the same request is sent a second time
      // without packing.
      sent = FChannel->Transmit(TimeOut * 1000, {});
    }
    if (sent) {
      FLoggedIn = false;
      // The reply is not awaited: once the request is written, the connection is closed.
      Disconnect();
    }
  } catch (...) {
    // A logout that cannot reach the server leaves the session to expire there.
  }
}

void TRemoteSession::SetSessionParams() {
  if (!FLoggedIn) return;
  TRequest request(*this);
  BeginRequest(REQUEST_SESSIONPARAMS);
  PackByte(FOwner.ForceBufferFlush() ? 1 : 0);
  PackByte(FOwner.StrictChangeDetection() ? 1 : 0);
  PackByte(FOwner.LockRetries());
  PackWord(FOwner.LockWait());
  PackByte(static_cast<uint8_t>(FOwner.LockProtocol()));
  PackWord(FOwner.Progress());
  SendReceive();
}

void TRemoteSession::RemoveAllRemoteMemoryTables() {
  TRequest request(*this);
  CheckForConnection(true);
  if (FRemoteEngineVersion < kVersionRemoveMemoryTables) return;
  BeginRequest(REQUEST_DELALLMEMTABLES);
  PackString(ProcessText());
  SendReceive();
}

// ---- packing and unpacking ----

TRemoteSession::TRequest::TRequest(TRemoteSession& session) : session_(session) {
  // The mutex is recursive, so a call made inside another on the same thread only raises the
  // depth. The count is changed under the lock alone.
  session_.FSessionLock.lock();
  ++session_.FRequestDepth;
}

TRemoteSession::TRequest::~TRequest() {
  // Only the outermost guard shrinks: a guard ended inside another would empty the reply the
  // outer one is still reading.
  if (--session_.FRequestDepth == 0 && session_.FChannel) session_.FChannel->ShrinkBuffers();
  session_.FSessionLock.unlock();
}

TRemoteChannel& TRemoteSession::Channel() {
  if (!FChannel) RaiseLost();
  return *FChannel;
}

TRemoteChannel& TRemoteSession::BeginRequest(uint16_t code) {
  // Has to come before BeginPack: a reconnection uses the channel for its own messages.
  CheckForConnection(true);
  Channel().BeginPack(code);
  return *FChannel;
}

// The fixed-size packers pass the value's bytes as they lie in memory, 1, 2 and 4 of them, each
// call making one item.
void TRemoteSession::PackByte(uint8_t value) { Channel().Pack(&value, 1); }
void TRemoteSession::PackWord(uint16_t value) { Channel().Pack(&value, 2); }
void TRemoteSession::PackInteger(int32_t value) { Channel().Pack(&value, 4); }
void TRemoteSession::PackString(const std::string& value) { Channel().PackString(value); }
void TRemoteSession::PackStrings(const std::vector<std::string>& values) {
  PackInteger(static_cast<int32_t>(values.size()));
  for (const std::string& value : values) PackString(value);
}

template <typename T>
T TRemoteSession::UnpackValue() {
  // Starting from zero gives an item shorter than T a defined value, its missing bytes 0; a longer
  // one is raised by the channel.
  T value{};
  Channel().Unpack(&value, sizeof(T));
  return value;
}
uint8_t TRemoteSession::UnpackByte() { return UnpackValue<uint8_t>(); }
uint16_t TRemoteSession::UnpackWord() { return UnpackValue<uint16_t>(); }
int32_t TRemoteSession::UnpackInteger() { return UnpackValue<int32_t>(); }
int64_t TRemoteSession::UnpackInt64() { return UnpackValue<int64_t>(); }
double TRemoteSession::UnpackDouble() { return UnpackValue<double>(); }
std::string TRemoteSession::UnpackString() {
  std::string value;
  Channel().UnpackString(value);
  return value;
}
void TRemoteSession::UnpackStrings(std::vector<std::string>& values) {
  // The count is held against what is left of the reply before memory is reserved: with 10 bytes
  // left at most 2 names fit, so a count of 3 raises.
  const int32_t count = UnpackInteger();
  // Every name takes at least its 4-byte length: a larger count cannot be true.
  if (count < 0 || count > Channel().RemainingSize() / 4) RaiseError(QDB_UNCOMPRESS);
  values.reserve(values.size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) values.push_back(UnpackString());
}

// ---- sending and receiving ----

TTransferProgress TRemoteSession::Progress(bool sending) {
  auto callback = sending ? FCallbacks.Send : FCallbacks.Receive;
  if (!callback) return {};
  return [this, callback = std::move(callback)](int64_t bytes, uint8_t percent) {
    if (!FPinging.load()) callback(bytes, percent);
  };
}

void TRemoteSession::Send() {
  if (!FConnected || !Channel().Transmit(TimeOut * 1000, Progress(true))) {
    // Disconnect comes first so that FConnected is false: Reconnect returns at once on a session
    // that still counts as connected.
    Disconnect();
    RaiseLost();
  }
}

// True means wait on, false that there is nobody to ask. A callback that declines to wait ends the
// connection with an EAbort, which SendReceiveServing turns into the lost-connection error.
bool TRemoteSession::AskTimeout() {
  if (!FCallbacks.Timeout) return false;
  bool stayConnected = false;
  FCallbacks.Timeout(stayConnected);
  if (!stayConnected) {
    Disconnect();
    throw EAbort();
  }
  return true;
}

void TRemoteSession::Receive(uint16_t& CallbackType, bool& IsCallback) {
  IsCallback = false;
  for (;;) {
    const TRemoteRead read = Channel().ReadReply(TimeOut * 1000, Progress(false));
    if (read == TRemoteRead::Bad) {
      Disconnect();
      RaiseLost();
    }
    if (read == TRemoteRead::TimeOut) {
      if (!AskTimeout()) {
        Disconnect();
        RaiseLost();
      }
      continue;
    }
    if (FChannel->ResultCode() != QDB_REMOTECALLBACK) return;
    // A callback is a reply with a result code of its own and its type as the first item. Password
    // and progress are answered here and the loop waits on for the real reply; other types go back
    // to the caller with IsCallback set.
    CallbackType = UnpackWord();
    if (CallbackType == kCallbackPassword) {
      const bool answer = FOwner.AskForPassword();
      Channel().BeginPack(REQUEST_CALLBACKRESPONSE);
      PackByte(answer ? 1 : 0);
      FChannel->EndPack();
      Send();
    } else if (CallbackType == kCallbackProcedureProgress) {
      const std::string status = UnpackString();
      const uint16_t percent = UnpackWord();
      bool abort = UnpackBoolean();
      FOwner.DoProcedureProgress(status, percent, abort);
      Channel().BeginPack(REQUEST_CALLBACKRESPONSE);
      PackByte(abort ? 1 : 0);
      FChannel->EndPack();
      Send();
    } else {
      IsCallback = true;
      return;
    }
  }
}

void TRemoteSession::Exchange(const std::function<bool(uint16_t type)>& serve, bool& written) {
  // Tells a caller that catches an error how far the exchange got: false means that Send failed,
  // so the request did not go out whole and may be sent again.
  written = false;
  Send();
  written = true;
  for (;;) {
    uint16_t type = 0;
    bool isCallback = false;
    Receive(type, isCallback);
    if (!isCallback || !serve || !serve(type)) return;
  }
}

void TRemoteSession::AnswerCallback(std::span<const uint8_t> answer) {
  TRemoteChannel& channel = Channel();
  // The running request is kept aside, as SendReceiveServing may still have to send it again after
  // a loss.
  channel.SaveRequest();
  channel.BeginPack(REQUEST_CALLBACKRESPONSE);
  for (const uint8_t& byte : answer) channel.Pack(&byte, 1);
  channel.EndPack();
  const bool sent = channel.Transmit(TimeOut * 1000, {});
  channel.RestoreRequest();
  if (!sent) RaiseError(QDB_REMOTECOMMLOST, {.DatabaseName = GetRemoteLocation()});
}

void TRemoteSession::SendReceive() { SendReceiveServing({}); }

void TRemoteSession::SendReceiveServing(const std::function<bool(uint16_t type)>& serve) {
  Channel().EndPack();
  // Allows one reconnection per call, whether made here or in the loop; a further loss is raised.
  bool reconnected = false;
  // The server cut the connection between calls: reconnect before writing, so that nothing is
  // lost. A request that may be sent again skips the look (a system call before every cursor
  // read): written into a cut connection, its reply is lost and it is sent again below.
  if (FConnected && !IsRepeatableRequest(Channel().RequestCode()) && Channel().PeerClosed()) {
    Disconnect();
    try {
      HandleReconnect();
    } catch (const EAbort&) {
      RaiseLost();
    }
    reconnected = true;
  }
  for (;;) {
    bool written = false;
    try {
      Exchange(serve, written);
      break;
    } catch (const EAbort&) {
      RaiseLost();
    } catch (const EQDBEngineError& error) {
      if (error.ErrorCode() != QDB_REMOTECOMMLOST || reconnected) throw;
      // A request that did not go out whole, or whose code may be repeated, goes round the loop
      // again. For the others the server may already have done the work, so the session reconnects
      // for later calls but this one still raises.
      const bool repeat = !written || IsRepeatableRequest(Channel().RequestCode());
      try {
        HandleReconnect();
      } catch (const EAbort&) {
        RaiseLost();
      }
      reconnected = true;
      if (!repeat) RaiseLost();
    }
  }
  Channel().CheckForException(GetRemoteLocation());
}

// ---- ping ----

void TRemoteSession::SetPing(bool value) {
  if (value == FPing) return;
  FPing = value;
  if (value) {
    StartPing();
  } else {
    StopPing();
  }
}

void TRemoteSession::SetPingInterval(uint16_t value) {
  if (value == FPingInterval) return;
  FPingInterval = value;
  // PingLoop reads the interval once when it starts, so the thread must be restarted to use a new
  // one.
  StopPing();
  StartPing();
}

void TRemoteSession::StartPing() {
  if (!FLoggedIn || !FPing || FPingThread.joinable() || FPingInterval == 0) return;
  {
    std::lock_guard<std::mutex> guard(FPingLock);
    FPingStop = false;
  }
  FPingThread = std::thread([this] { PingLoop(); });
}

void TRemoteSession::StopPing() {
  if (!FPingThread.joinable()) return;
  {
    // Set under the lock that PingLoop waits with, so the wake-up cannot slip in between its test
    // of the flag and its sleep.
    std::lock_guard<std::mutex> guard(FPingLock);
    FPingStop = true;
  }
  FPingWake.notify_all();
  FPingThread.join();
}

void TRemoteSession::PingLoop() {
  std::unique_lock<std::mutex> lock(FPingLock);
  const auto interval = std::chrono::seconds(FPingInterval);
  while (!FPingStop) {
    // The wait comes before the ping, so the first one goes out an interval after the start; the
    // predicate ignores wake-ups without a stop.
    if (FPingWake.wait_for(lock, interval, [this] { return FPingStop; })) break;
    // Released during the exchange, so StopPing can set its flag meanwhile; its join then waits
    // for the ping to end.
    lock.unlock();
    PingOnce();
    lock.lock();
  }
}

void TRemoteSession::PingOnce() {
  FPinging = true;
  try {
    std::lock_guard<std::recursive_mutex> guard(FSessionLock);
    if (FConnected && Channel().PeerClosed()) Disconnect();
    // Calls Reconnect directly and not HandleReconnect, so the reconnect callback is not run on
    // the ping thread.
    if (!FConnected) Reconnect();
    const auto ping = [this] {
      Channel().BeginPack(REQUEST_PING);
      FChannel->EndPack();
      return FChannel->Transmit(TimeOut * 1000, {});
    };
    if (!ping()) {
      Disconnect();
      Reconnect();
      ping();
    }
    FChannel->ShrinkBuffers();
  } catch (...) {
    // A ping that fails leaves the next call to find the lost connection.
  }
  FPinging = false;
}

// ---- databases and passwords ----

TDataDirectory* TRemoteSession::OpenDataDirectory(const std::string& DataDirectoryName,
                                                  bool KeepSharedTablesOpen) {
  // A database the session has open counts one more use here only: the server holds one use
  // per database of the session, which the last close here gives back.
  if (TDataDirectory* open = UseOpenDirectory(DataDirectoryName)) return open;
  TRequest request(*this);
  BeginRequest(REQUEST_OPENDATADIR);
  PackString(DataDirectoryName);
  if (FRemoteEngineVersion >= kVersionKeepSharedTables) PackByte(KeepSharedTablesOpen ? 1 : 0);
  SendReceive();
  const int32_t remoteID = UnpackInteger();
  const bool readOnly = UnpackBoolean();
  // Ownership passes to FOwner below; the pointer returned only refers to the object, which
  // carries the server's ID for the database and its read-only flag.
  auto directory = std::make_unique<TDataDirectory>(&FOwner, DataDirectoryName, "");
  directory->SetRemoteState(remoteID, readOnly);
  directory->SetKeepTablesOpen(KeepSharedTablesOpen);
  return FOwner.AdoptDataDirectory(std::move(directory));
}

TDataDirectory* TRemoteSession::UseOpenDirectory(const std::string& DataDirectoryName) {
  for (TDataDirectory* directory : FOwner.OpenDirectories()) {
    // Surrounding blanks and letter case do not count, so " sales" finds a database opened as
    // "Sales".
    if (!SameAnsiText(Trim(directory->Name()), Trim(DataDirectoryName))) continue;
    directory->IncUseCount();
    return directory;
  }
  return nullptr;
}

TDataDirectory* TRemoteSession::OpenLocalDataDirectory(const std::string& DataDirectoryName) {
  if (TDataDirectory* open = UseOpenDirectory(DataDirectoryName)) return open;
  return FOwner.AdoptDataDirectory(
      std::make_unique<TDataDirectory>(&FOwner, DataDirectoryName, ""));
}

void TRemoteSession::CloseDataDirectory(int32_t RemoteDirectoryID) {
  try {
    TRequest request(*this);
    BeginRequest(REQUEST_CLOSEDATADIR);
    PackInteger(RemoteDirectoryID);
    SendReceive();
  } catch (...) {
    // The server frees the database with the session if this close never reaches it.
  }
}

void TRemoteSession::AddPassword(const std::string& Value) {
  TRequest request(*this);
  BeginRequest(REQUEST_ADDPASSWORD);
  PackString(Value);
  SendReceive();
}

void TRemoteSession::DeletePassword(const std::string& Value) {
  TRequest request(*this);
  BeginRequest(REQUEST_DELPASSWORD);
  PackString(Value);
  SendReceive();
}

void TRemoteSession::DeleteAllPasswords() {
  TRequest request(*this);
  BeginRequest(REQUEST_DELALLPASSWORDS);
  SendReceive();
}

// ---- server information and procedures ----

void TRemoteSession::GetRemoteDatabaseNames(std::vector<std::string>& List) {
  List.clear();
  TRequest request(*this);
  BeginRequest(REQUEST_GETDBNAMES);
  SendReceive();
  UnpackStrings(List);
}

void TRemoteSession::GetRemoteProcedureNames(std::vector<std::string>& List) {
  List.clear();
  TRequest request(*this);
  BeginRequest(REQUEST_GETPROCNAMES);
  SendReceive();
  UnpackStrings(List);
}

int32_t TRemoteSession::GetRemoteDatabaseUser(const std::string& DatabaseName,
                                              const std::string& User) {
  TRequest request(*this);
  BeginRequest(REQUEST_GETDBUSER);
  PackString(DatabaseName);
  PackString(User);
  SendReceive();
  // The value is read before the guard is destroyed, so the reply is still in the buffers.
  return UnpackInteger();
}

void TRemoteSession::ModifyRemoteUserPassword(const std::string& User,
                                              const std::string& NewPassword) {
  TRequest request(*this);
  BeginRequest(kRequestModifyOwnPassword);
  PackString(User);
  PackString(NewPassword);
  SendReceive();
}

std::string TRemoteSession::GetRemoteServerName() {
  TRequest request(*this);
  BeginRequest(REQUEST_GETSERVERNAME);
  SendReceive();
  return UnpackString();
}

std::string TRemoteSession::GetRemoteServerDescription() {
  TRequest request(*this);
  BeginRequest(REQUEST_GETSERVERDESC);
  SendReceive();
  return UnpackString();
}

TDateTime TRemoteSession::GetRemoteDateTime() {
  TRequest request(*this);
  BeginRequest(REQUEST_GETDATETIME);
  SendReceive();
  return UnpackDouble();
}

TDateTime TRemoteSession::GetRemoteUTCDateTime() {
  TRequest request(*this);
  BeginRequest(REQUEST_GETUTCDATETIME);
  SendReceive();
  return UnpackDouble();
}

void TRemoteSession::CallRemoteProcedure(const std::string& ProcedureName,
                                         std::span<const TFieldDefinition> InDefinitions,
                                         std::span<const uint8_t> InRecord,
                                         TRemoteParameters& Out) {
  // Emptied before anything can fail, so a call that raises while sending leaves no values of an
  // earlier one.
  Out = {};
  TRequest request(*this);
  BeginRequest(REQUEST_PROCEDURE);
  PackString(ProcedureName);
  Channel().PackParameters(InDefinitions, InRecord);
  SendReceive();
  Channel().UnpackParameters(Out);
}

}  // namespace qdb
