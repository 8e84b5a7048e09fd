/*
 * Creates, shares and frees the one engine holder of the process, and passes setting changes on to
 * it. The first TQDBEngine constructed makes the holder and the last one destroyed frees it, with
 * a count of living components deciding which is which. The setters go through Change, which hands
 * ChangeSettings a small function that assigns one member of the holder's TEngineSettings. A
 * change made through one component is therefore seen by the others. Some setters adjust or ignore
 * a value before that point.
 */
#include "components/qdb_engine.h"

#include <memory>

#include "engine/storage/data_engine.h"
#include "platform/data/db_errors.h"

namespace qdb {

namespace {
// Null while no engine component exists; GetEngineInstance passes that null on, and callers have
// to test for it.
std::unique_ptr<TQDBEngineInstance> engineHolder;
// Counts the living TQDBEngine objects, not the users of the holder: a session or dataset does not
// keep the holder alive.
int engineComponents = 0;
}  // namespace

TQDBEngineInstance* GetEngineInstance() {
  return engineHolder.get();
}

TQDBEngine::TQDBEngine(TComponent* owner) : TComponent(owner) {
  // The holder is made before the count goes up. If making it raises, the constructor fails, this
  // object's destructor does not run, and the count still matches the living components.
  if (!engineHolder) engineHolder = std::make_unique<TQDBEngineInstance>(GetDataEngine());
  ++engineComponents;
}

TQDBEngine::~TQDBEngine() {
  // With two components the count goes 2, 1, 0, and the holder is freed only at the last step.
  // Pointers obtained from GetEngineInstance are invalid from then on.
  if (--engineComponents == 0) engineHolder.reset();
}

TQDBEngineInstance& TQDBEngine::Instance() const {
  // The constructor has made the holder and it outlives each component, so no null test is needed
  // while this object lives.
  return *engineHolder;
}

void TQDBEngine::SetEngineType(TEngineType value) {
  // The member pointer selects the setting, and naming the type fixes T for both the pointer and
  // the value. A new setting needs only a member in TEngineSettings and a setter of this shape.
  Change<TEngineType>(&TEngineSettings::EngineType, value);
}

void TQDBEngine::SetEngineSignature(const std::string& value) {
  Change<std::string>(&TEngineSettings::EngineSignature, value);
}

void TQDBEngine::SetLargeFileSupport(bool value) {
  Change<bool>(&TEngineSettings::LargeFileSupport, value);
}

void TQDBEngine::SetLockFileName(const std::string& value) {
  Change<std::string>(&TEngineSettings::LockFileName, value);
}

void TQDBEngine::SetCreateTempTablesInDatabase(bool value) {
  Change<bool>(&TEngineSettings::CreateTempTablesInDatabase, value);
}

void TQDBEngine::SetTableReadLockWaitTime(uint16_t value) {
  Change<uint16_t>(&TEngineSettings::TableReadLockWaitTime, value);
}

void TQDBEngine::SetTableReadLockRetryCount(uint16_t value) {
  Change<uint16_t>(&TEngineSettings::TableReadLockRetryCount, value);
}

void TQDBEngine::SetTableWriteLockWaitTime(uint16_t value) {
  Change<uint16_t>(&TEngineSettings::TableWriteLockWaitTime, value);
}

void TQDBEngine::SetTableWriteLockRetryCount(uint16_t value) {
  Change<uint16_t>(&TEngineSettings::TableWriteLockRetryCount, value);
}

void TQDBEngine::SetTableTransLockWaitTime(uint16_t value) {
  Change<uint16_t>(&TEngineSettings::TableTransLockWaitTime, value);
}

void TQDBEngine::SetTableTransLockRetryCount(uint16_t value) {
  Change<uint16_t>(&TEngineSettings::TableTransLockRetryCount, value);
}

void TQDBEngine::SetServerName(const std::string& value) {
  Change<std::string>(&TEngineSettings::ServerName, value);
}

void TQDBEngine::SetServerDescription(const std::string& value) {
  Change<std::string>(&TEngineSettings::ServerDescription, value);
}

void TQDBEngine::SetServerMainAddress(const std::string& value) {
  Change<std::string>(&TEngineSettings::ServerMainAddress, value);
}

void TQDBEngine::SetServerMainPort(int32_t value) {
  Change<int32_t>(&TEngineSettings::ServerMainPort, value);
}

void TQDBEngine::SetServerMainThreadCacheSize(int32_t value) {
  Change<int32_t>(&TEngineSettings::ServerMainThreadCacheSize, value);
}

void TQDBEngine::SetServerAdminAddress(const std::string& value) {
  Change<std::string>(&TEngineSettings::ServerAdminAddress, value);
}

void TQDBEngine::SetServerAdminPort(int32_t value) {
  Change<int32_t>(&TEngineSettings::ServerAdminPort, value);
}

void TQDBEngine::SetServerAdminThreadCacheSize(int32_t value) {
  Change<int32_t>(&TEngineSettings::ServerAdminThreadCacheSize, value);
}

void TQDBEngine::SetServerEncryptedOnly(bool value) {
  Change<bool>(&TEngineSettings::ServerEncryptedOnly, value);
}

void TQDBEngine::SetServerEncryptionPassword(const std::string& value) {
  Change<std::string>(&TEngineSettings::ServerEncryptionPassword, value);
}

void TQDBEngine::SetServerConfigFileName(const std::string& value) {
  Change<std::string>(&TEngineSettings::ServerConfigFileName, value);
}

void TQDBEngine::SetServerConfigPassword(const std::string& value) {
  Change<std::string>(&TEngineSettings::ServerConfigPassword, value);
}

void TQDBEngine::SetMaxTableDataBufferSize(int32_t value) {
  // The value goes through AtLeast with a floor of 8192 before Change sees it, so the stored
  // setting can differ from the one asked for. The other buffer setters work alike, each with its
  // own floor.
  Change<int32_t>(&TEngineSettings::MaxTableDataBufferSize, AtLeast(value, 8192));
}

void TQDBEngine::SetMaxTableDataBufferCount(int32_t value) {
  Change<int32_t>(&TEngineSettings::MaxTableDataBufferCount, AtLeast(value, 16));
}

void TQDBEngine::SetMaxTableIndexBufferSize(int32_t value) {
  // The floor for an index buffer is 32768, four times the 8192 used for data and blob buffers.
  Change<int32_t>(&TEngineSettings::MaxTableIndexBufferSize, AtLeast(value, 32768));
}

void TQDBEngine::SetMaxTableIndexBufferCount(int32_t value) {
  // The count floors differ as well: 8 index buffers, against 16 for data and 32 for blobs.
  Change<int32_t>(&TEngineSettings::MaxTableIndexBufferCount, AtLeast(value, 8));
}

void TQDBEngine::SetMaxTableBlobBufferSize(int32_t value) {
  Change<int32_t>(&TEngineSettings::MaxTableBlobBufferSize, AtLeast(value, 8192));
}

void TQDBEngine::SetMaxTableBlobBufferCount(int32_t value) {
  Change<int32_t>(&TEngineSettings::MaxTableBlobBufferCount, AtLeast(value, 32));
}

void TQDBEngine::SetTableDataExtension(const std::string& value) {
  // ExtensionRule is applied before Change is called, so the dotted form is what reaches the
  // settings: "dat" and ".dat" both set ".dat". The other eleven extension setters follow the same
  // path.
  Change<std::string>(&TEngineSettings::TableDataExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableIndexExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableIndexExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableBlobExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableBlobExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableDataBackupExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableDataBackupExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableIndexBackupExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableIndexBackupExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableBlobBackupExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableBlobBackupExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableDataUpgradeExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableDataUpgradeExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableIndexUpgradeExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableIndexUpgradeExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableBlobUpgradeExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableBlobUpgradeExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableDataTempExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableDataTempExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableIndexTempExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableIndexTempExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableBlobTempExtension(const std::string& value) {
  Change<std::string>(&TEngineSettings::TableBlobTempExtension, ExtensionRule(value));
}

void TQDBEngine::SetTableFilterIndexThreshhold(uint8_t value) {
  // 100 is accepted and 101 is dropped without an error. The return comes before the holder is
  // touched, so an ignored value leaves the current setting in place even on a running engine.
  if (value > 100) return;
  Change<uint8_t>(&TEngineSettings::TableFilterIndexThreshhold, value);
}

void TQDBEngine::SetTableMaxReadLockCount(uint16_t value) {
  // Zero leaves the current count in place without an error; 1 is the smallest value that is
  // passed on.
  if (value == 0) return;
  Change<uint16_t>(&TEngineSettings::TableMaxReadLockCount, value);
}

}  // namespace qdb
