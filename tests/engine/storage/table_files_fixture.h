// Stand-ins for the shared open table and the cursor that the data, index and BLOB file tests
// run the files with, and helpers for the raw bytes of the files on disk.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_type_rules.h"
#include "engine/base/md5.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/engine_crypto.h"
#include "engine/storage/stored_layout.h"
#include "engine/storage/table_format_owner.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::testing_support {

// A table with an optional password: its key is the digest of the password, as the engine makes
// it; the header digest is the password's digest enciphered with that key.
class TFakeTable : public TTableFormatOwner {
 public:
  explicit TFakeTable(const std::string& password = "") { SetPassword(password); }
  TFakeTable(const TFakeTable&) = delete;
  TFakeTable& operator=(const TFakeTable&) = delete;
  ~TFakeTable() override {
    if (FKey != nullptr) CryptoFree(FKey);
  }

  void SetPassword(const std::string& password) {
    if (FKey != nullptr) CryptoFree(FKey);
    FKeyDigest = MD5String(password);
    if (password.empty()) return;
    const auto digest = MD5DigestToBytes(MD5String(password));
    int32_t size = 0;
    CryptoInit(digest.data(), 16, FKey, size);
  }
  TMD5Digest HeaderDigest(const std::string& password) {
    auto bytes = MD5DigestToBytes(MD5String(password));
    Encrypt(bytes.data(), 16);
    return MD5DigestFromBytes(bytes.data());
  }

  void Encrypt(void* buffer, int32_t size) override { qdb::Encrypt(FKey, buffer, size); }
  void Decrypt(void* buffer, int32_t size) override { qdb::Decrypt(FKey, buffer, size); }
  void VerifyDigest(const TMD5Digest& digest) override {
    ++verifications;
    if (FKey == nullptr) RaiseError(10498, {.TableName = ProperTableName()});
    auto bytes = MD5DigestToBytes(digest);
    Decrypt(bytes.data(), 16);
    if (MD5DigestFromBytes(bytes.data()) != FKeyDigest) {
      RaiseError(10498, {.TableName = ProperTableName()});
    }
  }

  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return writtenTo; }
  void SetWrittenTo(bool value) override { writtenTo = value; }
  bool ForceBufferFlush() const override { return false; }
  std::string TableName() const override { return "T09_ACER"; }
  std::string ProperTableName() const override { return "T09_ACER"; }
  std::string ProperDataDirectoryName() const override { return "Biblioteca"; }

  bool writtenTo = false;
  int verifications = 0;

 private:
  void* FKey = nullptr;
  TMD5Digest FKeyDigest;  // of the password the key was made from
};

// A cursor that keeps the log lines of a verification or repair.
class TLogCursor : public TTableFileCursor {
 public:
  bool StrictChangeDetection() const override { return true; }
  bool ReadLockAndDetectChanges() override { return false; }
  int32_t CalcReadAheadRecords(int32_t count, uint8_t, const TBufferedFile*) override {
    return count;
  }
  int32_t CalcReadAheadBlocks(int32_t count) override { return count; }
  void DoLog(const std::string& logMessage) override { lines.push_back(logMessage); }

  std::vector<std::string> lines;
};

// Bytes patched into a closed file at an offset, and the engine error that opening it must give.
struct TDamageCase {
  const char* What;
  size_t Offset;
  std::vector<uint8_t> Patch;
  uint16_t Code;
};

inline std::vector<uint8_t> Int32Bytes(int32_t value) {
  std::vector<uint8_t> bytes(4);
  PutInt32LE(bytes.data(), value);
  return bytes;
}

inline std::vector<uint8_t> UInt16Bytes(uint16_t value) {
  std::vector<uint8_t> bytes(2);
  PutUInt16LE(bytes.data(), value);
  return bytes;
}

inline TFieldDefinition Field(const std::string& name, uint8_t type, uint16_t length = 0,
                              uint8_t subType = 0) {
  TFieldDefinition field;
  field.FieldName = name;
  field.DataType = type;
  field.SubType = subType;
  field.Length = length;
  SetFieldDataSize(field);
  return field;
}

// Numbers the fields by position and lays them out one after the other.
inline std::vector<TFieldDefinition> Layout(std::vector<TFieldDefinition> fields) {
  int32_t offset = kRecordFieldsOffset;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    fields[i].Offset = static_cast<uint16_t>(offset);
    offset += fields[i].DataSize + 1;
  }
  return fields;
}

// A new data file with the fields and the index page and BLOB block sizes, encrypted with the
// table's key when a password is given; left open.
inline std::unique_ptr<TDataFile> CreateDataFile(TFakeTable& table, const std::string& path,
                                                 std::span<const TFieldDefinition> fields,
                                                 int32_t indexPageSize, int32_t blobBlockSize,
                                                 const std::string& password = "") {
  auto file = std::make_unique<TDataFile>(&table, GetDataEngine());
  file->SetFileName(path);
  file->CreateFile();
  file->UpdateHeader(0, 1, 0, !password.empty(),
                     password.empty() ? TMD5Digest{} : table.HeaderDigest(password), "Acervo",
                     indexPageSize, blobBlockSize, 0);
  file->SetFieldDefinitions(fields);
  file->WriteHeader(true);
  file->WriteFieldDefinitions();
  file->InitializeBuffers();
  return file;
}

inline std::unique_ptr<TDataFile> OpenDataFile(TFakeTable& table, const std::string& path) {
  auto file = std::make_unique<TDataFile>(&table, GetDataEngine());
  file->SetFileName(path);
  file->OpenFile();
  return file;
}

inline void InitializeEngine() {
  if (!GetDataEngine().Initialized()) GetDataEngine().Initialize("qdb.lck");
}

}  // namespace qdb::testing_support
