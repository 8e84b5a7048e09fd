// What the table-stream and cached-updates tests share: a table of books (a unique code, a
// 20-character name and a memo) filled record by record, its rows as text, and a writer of
// stream bytes for streams made by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_record.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/cursor/record_test_support.h"

namespace qdb::stream_testing {

using btree_testing::Field;

class StreamTest : public btree_testing::BTreeTest {
 protected:
  // Codigo (unique index "PorCodigo"), Nome (20 characters) and Obs (a memo), both in the
  // full-text index, and Extra fields after them.
  TDataCursor& Books(const std::string& name, bool exclusive = true,
                     std::vector<TFieldDefinition> extra = {}) {
    std::vector<TFieldDefinition> fields = {Field("Codigo", kTypeInteger),
                                            Field("Nome", kTypeString, 0, 20),
                                            Field("Obs", kTypeBlob, kSubTypeMemo)};
    fields.insert(fields.end(), extra.begin(), extra.end());
    TIndexDefinitionSlots indexes{};
    indexes[1] = btree_testing::MakeIndex({.Name = "PorCodigo", .Fields = {1}, .Unique = true});
    indexes[kTextIndexSlot].KeyFields[0] = 2;
    indexes[kTextIndexSlot].KeyFields[1] = 3;
    indexes[kTextIndexSlot].KeyFieldCount = 2;
    CreateTable(name, {}, cursor_testing::Numbered(std::move(fields)), 1, indexes);
    TDataCursor& cursor = NewCursor(name);
    cursor.SetExclusive(exclusive);
    cursor.OpenCursor();
    return cursor;
  }

  // Appends a book; an empty memo stays null.
  static void Add(TDataCursor& cursor, int32_t code, const std::string& name,
                  const std::string& memo = "") {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    cursor.PutField(1, record.data(), &code, false, false);
    cursor.PutField(2, record.data(), name.c_str(), false, false);
    if (!memo.empty()) {
      cursor.OpenBlob(3, record.data(), bmReadWrite);
      cursor.PutBlob(3, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
    }
    cursor.AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
    cursor.ReleaseBlobHandles(record.data(), false);
  }

  // Each visible record as "code|name|memo" in the cursor's order.
  static std::vector<std::string> Rows(TDataCursor& cursor) {
    std::vector<std::string> rows;
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == QDB_NONE) {
      int32_t code = 0;
      char name[64] = {};
      const bool codeNull = cursor.GetField(1, record.data(), &code);
      cursor.GetField(2, record.data(), name);
      std::string memo;
      if (!cursor.GetField(3, record.data(), nullptr)) {
        memo.resize(static_cast<size_t>(cursor.OpenBlob(3, record.data(), bmRead)));
        cursor.GetBlob(3, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
        cursor.FreeBlob(3, record.data());
      }
      rows.push_back((codeNull ? std::string("null") : std::to_string(code)) + "|" + name + "|" +
                     memo);
    }
    return rows;
  }

  // Stands on the record with the code and reads it into Record, with LockIt as the start of an
  // edit.
  static void Edit(TDataCursor& cursor, int32_t code, std::vector<uint8_t>& record,
                   bool lockIt = true) {
    record.assign(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == QDB_NONE) {
      int32_t found = 0;
      cursor.GetField(1, record.data(), &found);
      if (found != code) continue;
      ASSERT_EQ(cursor.GetCurrentRecord(record.data(), lockIt), QDB_NONE);
      return;
    }
    FAIL() << "no record with code " << code;
  }
  static void Rename(TDataCursor& cursor, int32_t code, const std::string& name) {
    std::vector<uint8_t> record;
    Edit(cursor, code, record);
    cursor.PutField(2, record.data(), name.c_str(), false, false);
    cursor.ModifyRecord(record.data(), {.UnlockIt = true, .RefreshFilter = true});
  }
  static void Recode(TDataCursor& cursor, int32_t code, int32_t newCode) {
    std::vector<uint8_t> record;
    Edit(cursor, code, record);
    cursor.PutField(1, record.data(), &newCode, false, false);
    cursor.ModifyRecord(record.data(), {.UnlockIt = true, .RefreshFilter = true});
  }
  static void Remove(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record;
    Edit(cursor, code, record, false);
    cursor.DeleteRecord(record.data(), true);
  }

  // A record slot as the data file holds it.
  static std::vector<uint8_t> Slot(TDataCursor& cursor, int32_t number) {
    TRecordPin slot = cursor.GetRecord(number, kDirectionNone, false);
    return {slot->Buffer(), slot->Buffer() + cursor.PhysicalRecordSize()};
  }
};

// Stream bytes written item by item.
class TStreamBytes {
 public:
  std::vector<uint8_t> Bytes;

  template <typename T>
  TStreamBytes& Put(T value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    Bytes.insert(Bytes.end(), bytes, bytes + sizeof(T));
    return *this;
  }
  TStreamBytes& Raw(const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Bytes.insert(Bytes.end(), bytes, bytes + count);
    return *this;
  }
  // Signature of the default text, the version and the field count.
  TStreamBytes& Header(int64_t version, uint16_t fieldCount) {
    const auto signature = MD5DigestToBytes(MD5String("NASIRY_QHH"));
    Raw(signature.data(), signature.size());
    return Put<int64_t>(version).Put<uint16_t>(fieldCount);
  }
  TStreamBytes& Descriptor(uint8_t type, uint16_t size, const std::string& name,
                           bool byteSize = false) {
    Put<uint8_t>(type);
    if (byteSize) {
      Put<uint8_t>(static_cast<uint8_t>(size));
    } else {
      Put<uint16_t>(size);
    }
    Put<uint8_t>(0).Put<uint8_t>(static_cast<uint8_t>(name.size()));
    return Raw(name.data(), name.size());
  }
  // A record header; no hash in streams before version 4.18.
  TStreamBytes& RecordHeader(int32_t number, int32_t id, const uint8_t* hash, uint8_t status) {
    Put<int32_t>(number).Put<int32_t>(id);
    if (hash) Raw(hash, 16);
    return Put<uint8_t>(status);
  }
  TStreamBytes& Int(int32_t value) { return Put<uint8_t>(1).Put<int32_t>(value); }
  TStreamBytes& Text(const std::string& text, uint16_t size) {
    std::vector<uint8_t> value(size, 0);
    std::memcpy(value.data(), text.data(), std::min<size_t>(text.size(), size));
    Put<uint8_t>(1);
    return Raw(value.data(), value.size());
  }
  TStreamBytes& Null() { return Put<uint8_t>(0); }
  TStreamBytes& Blob(const std::string& content) {
    Put<uint8_t>(1).Put<int32_t>(static_cast<int32_t>(content.size()));
    return Raw(content.data(), content.size());
  }
};

}  // namespace qdb::stream_testing
