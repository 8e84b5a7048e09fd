/*
 * Holds the state that the sessions of one process share: the session list, locales, file tables,
 * random generator, signature and the layout of the lock bytes. Initialize fills it from settings
 * made beforehand and may start a server; Reset takes it down again, server and sessions first,
 * and also runs from the destructor. The session list and the generator each have their own mutex.
 * GetDataEngine hands out the single shared instance.
 */
#include "engine/storage/data_engine.h"

#include <chrono>
#include <utility>

#include "engine/storage/custom_function_definition.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

constexpr const char kDefaultSignature[] = "NASIRY_QHH";

// Popping from the back fixes the order of destruction, newest first, which clearing a vector does
// not promise.
template <typename T>
void FreeLastFirst(std::vector<std::unique_ptr<T>>& list) {
  while (!list.empty()) list.pop_back();
}

}  // namespace

TDataEngine::TDataEngine() {
  SetSignature(kDefaultSignature);
}

TDataEngine::~TDataEngine() {
  Reset();
}

// The digest is derived here along with the text, so the two cannot drift apart.
void TDataEngine::SetSignature(const std::string& Value) {
  signature_ = Value;
  signatureDigest_ = MD5String(signature_);
}

// Places the lock regions by counting down from the highest byte. Without large files FileLockByte
// is 4294967295, TransLockByte is 65535 lower at 4294901760, and ReadLockByte another 4096 lower
// at 4294897664. SemaphoreLockByte is 4294967295 - 200000000 = 4094967295, still above the largest
// file size of 4000000000, so these starting bytes lie beyond any table data.
TDataEngine::TLockLayout TDataEngine::ComputeLockLayout(bool largeFileSupport) {
  TLockLayout layout;
  if (largeFileSupport) {
    layout.MaximumFileSize = 128'000'000'000;
    layout.MaximumNumRecords = 1'000'000'000;
    layout.FileLockByte = 0x7FFF'FFFF'FFFF'FFFF;
  } else {
    layout.MaximumFileSize = 4'000'000'000;
    layout.MaximumNumRecords = 200'000'000;
    layout.FileLockByte = 0xFFFF'FFFF;
  }
  layout.RecordLockByte = layout.FileLockByte;
  layout.FileLockRange = 65535;
  layout.TransLockRange = 4096;
  layout.ReadLockRange = 65535;
  layout.WriteLockRange = 65535;
  layout.TransWriteLockRange = layout.TransLockRange * layout.WriteLockRange;
  layout.RecordLockRange = layout.MaximumNumRecords;
  layout.TransLockByte = layout.FileLockByte - layout.FileLockRange;
  layout.ReadLockByte = layout.TransLockByte - layout.TransLockRange;
  layout.WriteLockByte = layout.ReadLockByte;
  layout.TransWriteLockByte = layout.ReadLockByte;
  layout.SemaphoreLockByte = layout.RecordLockByte - layout.RecordLockRange;
  layout.SemaphoreLockRange = 1024;
  return layout;
}

void TDataEngine::Initialize(const std::string& LockFile, const TServerParams& Server) {
  PopulateLocales();
  {
    std::lock_guard<std::mutex> lock(randomSection_);
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
  }
  isWindows95_ = false;
  LockFileName = LockFile;
  // LargeFileSupport is read only here, so it must be set before Initialize; a later change has no
  // effect on the layout until the next call.
  layout_ = ComputeLockLayout(LargeFileSupport);
  LoadFunctionDefinitions();
  if (IsServer && !server_) CreateServer(Server);
  initialized_ = true;
}

void TDataEngine::Reset() {
  server_.reset();
  // The sessions are freed outside the section: a session closes its databases, whose tables
  // release their files under the file sections, and no operation holds two sections at once.
  std::vector<std::unique_ptr<TDataSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(sessionSection_);
    sessions.swap(sessions_);
  }
  FreeLastFirst(sessions);
  FreeFunctionDefinitions();
  physicalFiles_.Reset();
  memoryFiles_.Reset();
  locales_.Reset();
  initialized_ = false;
}

// "ANSI Standard" first, then the system's locales by name.
void TDataEngine::PopulateLocales() {
  locales_.PopulateLocales();
}

void TDataEngine::CreateServer(const TServerParams& Server) {
  if (serverFactory_) server_ = serverFactory_(*this, Server);
}

// The limit matches the seven entries of kVersions below, indexes 0 to 6; a new version needs both
// changed. Byte 4 gives "2.00", byte 7 an empty string.
bool TDataEngine::ValidVersion(uint8_t VersionByte) {
  return VersionByte < 7;
}

std::string TDataEngine::VersionToStr(uint8_t VersionByte) {
  static const char* const kVersions[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  return ValidVersion(VersionByte) ? kVersions[VersionByte] : "";
}

void TDataEngine::CloseDataSession(TDataSession* Value) {
  // Declared outside the locked block so that the session is destroyed after the mutex is
  // released, for the reason given in Reset. A pointer that is not in the list changes nothing.
  std::unique_ptr<TDataSession> closing;
  {
    std::lock_guard<std::mutex> lock(sessionSection_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->get() == Value) {
        closing = std::move(*it);
        sessions_.erase(it);
        break;
      }
    }
  }
}

// Draws from 0 to Range - 1, so 5 gives 0 to 4. Range should be at least 1: for 0 the unsigned
// subtraction wraps and the draw covers all 32 bits.
uint32_t TDataEngine::Random(uint32_t Range) {
  std::lock_guard<std::mutex> lock(randomSection_);
  return std::uniform_int_distribution<uint32_t>(0, Range - 1)(random_);
}

void TDataEngine::RaiseError(uint16_t ErrorCode, const TErrorNames& Names) const {
  // The qualifier is needed: the unqualified name would find this member and call itself without
  // end.
  qdb::RaiseError(ErrorCode, Names);
}

std::string TDataEngine::GetErrorString(uint16_t ErrorCode) const {
  return qdb::GetErrorString(ErrorCode, LastError());
}

uint16_t TDataEngine::ConvertExceptionToCode(const std::exception& E) {
  return qdb::ConvertExceptionToCode(E);
}

std::string TDataEngine::TranslateErrorConstant(uint16_t Value) {
  return qdb::TranslateErrorConstant(Value);
}

std::string TDataEngine::TranslateRequestConstant(uint16_t Value) {
  return qdb::TranslateRequestConstant(Value);
}

TDataEngine& GetDataEngine() {
  // Built on the first call, which C++ makes safe across threads, and destroyed at program exit.
  static TDataEngine engine;
  return engine;
}

}  // namespace qdb
