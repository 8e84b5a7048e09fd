// TEngineSettings: the settings of the engine component with their defaults, kept by the engine
// holder and copied into the engine singleton. Texts are UTF-8 here; the copy converts them.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

enum TEngineType : uint8_t { etClient, etServer };

inline constexpr char kEngineVersion[] = "4.43 Build 1";

struct TEngineSettings {
  TEngineType EngineType = etClient;
  std::string EngineSignature = "NASIRY_QHH";
  bool LargeFileSupport = false;
  bool FilterRecordCounts = true;
  std::string LockFileName = "qdb.lck";
  int32_t MaxTableDataBufferSize = 32768;
  int32_t MaxTableDataBufferCount = 8192;
  int32_t MaxTableIndexBufferSize = 65536;
  int32_t MaxTableIndexBufferCount = 8192;
  int32_t MaxTableBlobBufferSize = 32768;
  int32_t MaxTableBlobBufferCount = 8192;
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  bool CreateTempTablesInDatabase = false;
  uint8_t TableFilterIndexThreshhold = 1;
  uint16_t TableReadLockWaitTime = 3;
  uint16_t TableReadLockRetryCount = 32768;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableWriteLockRetryCount = 32768;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableTransLockRetryCount = 32768;
  uint16_t TableMaxReadLockCount = 100;
  std::string ServerName = "DBSRVR";
  std::string ServerDescription = "QDB Database Server";
  std::string ServerMainAddress;
  int32_t ServerMainPort = 12005;
  int32_t ServerMainThreadCacheSize = 10;
  std::string ServerAdminAddress;
  int32_t ServerAdminPort = 12006;
  int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword = "quintarobel";
  std::string ServerConfigFileName = "dbsrvr.scf";
  std::string ServerConfigPassword = "quintarobel";

  bool operator==(const TEngineSettings&) const = default;
};

// The rules a setting obeys before it is stored. Each answers the value to store, or false when
// the new value is ignored. An extension gets a leading "." when it has none; an empty extension
// is refused (EDatabaseError), since "." alone would give a table's three files one name.
std::string ExtensionRule(const std::string& value);
int32_t AtLeast(int32_t value, int32_t minimum);

}  // namespace qdb
