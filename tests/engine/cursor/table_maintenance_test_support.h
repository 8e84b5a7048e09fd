// What the optimise, copy, alter and swap tests share: a book table of a code, a name and a memo
// filled through the record writer, and readings of a table's records in physical order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_record.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/cursor/btree_test_support.h"

namespace qdb::maintenance_testing {

using btree_testing::Field;
using btree_testing::MakeIndex;
using btree_testing::Numbered;
using btree_testing::TIndexShape;

// One book as written: its code, name and memo text ("" a null memo).
struct TBook {
  int32_t Code = 0;
  std::string Name;
  std::string Memo;
};

class MaintenanceTest : public btree_testing::BTreeTest {
 protected:
  // Appends the books through the record writer of an exclusive cursor of the table.
  void AppendBooks(const std::string& table, const std::vector<TBook>& books) {
    TDataCursor& cursor = NewCursor(table);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    for (const TBook& book : books) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record.data());
      Put(cursor, record, 1, book.Code);
      PutText(cursor, record, 2, book.Name);
      if (!book.Memo.empty()) {
        cursor.OpenBlob(3, record.data(), bmReadWrite);
        cursor.PutBlob(3, record.data(), 0, book.Memo.data(),
                       static_cast<int32_t>(book.Memo.size()));
      }
      cursor.AppendRecord(record.data(), {.SetRecordHash = true});
      cursor.FreeAllBlobs(true, true);
    }
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
  }

  static std::vector<TBook> NumberedBooks(int32_t count) {
    std::vector<TBook> books;
    for (int32_t i = 1; i <= count; ++i) {
      books.push_back({i, "Livro " + std::to_string(i), i % 3 == 0 ? "Nota " + std::to_string(i)
                                                                    : std::string()});
    }
    return books;
  }

  // The live records of an open cursor in physical order: ID, code, name and memo, read through
  // the cursor's fields 1 to 3.
  struct TStoredBook {
    int32_t RecordID = 0;
    TBook Book;
    bool operator==(const TStoredBook&) const = default;
  };
  static std::vector<TStoredBook> StoredBooks(TDataCursor& cursor) {
    std::vector<TStoredBook> books;
    for (int32_t n = 1; n <= cursor.PhysicalRecordsUsed(); ++n) {
      std::vector<uint8_t> image(cursor.RecordSize(), 0);
      {
        TRecordPin record = cursor.GetRecord(n, kDirectionNone, true);
        if (record->Status() == kRecordDeleted) continue;
        std::memcpy(image.data(), record->Buffer(), cursor.PhysicalRecordSize());
      }
      TStoredBook stored;
      stored.RecordID = GetInt32LE(image.data() + 5);
      cursor.GetField(1, image.data(), &stored.Book.Code);
      char name[64] = {};
      cursor.GetField(2, image.data(), name);
      stored.Book.Name = name;
      if (cursor.FieldCount() >= 3 &&
          cursor.GetFieldDefinitionByPos(3).DataType == kTypeBlob &&
          !cursor.GetField(3, image.data(), nullptr)) {
        cursor.OpenBlob(3, image.data(), bmRead);
        std::string memo(static_cast<size_t>(cursor.GetBlobSize(3, image.data())), '\0');
        cursor.GetBlob(3, image.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
        cursor.FreeBlob(3, image.data());
        stored.Book.Memo = memo;
      }
      books.push_back(stored);
    }
    return books;
  }

  // The table opened exclusively, its records read and its indexes checked, and closed again.
  std::vector<TStoredBook> ReadAndVerify(const std::string& table) {
    TDataCursor& cursor = NewCursor(table);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    std::vector<TStoredBook> books = StoredBooks(cursor);
    ExpectIndexesHoldLiveRecords(cursor);
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
    return books;
  }

  bool FileThere(const std::string& name) const {
    return std::filesystem::exists(folder_.Path() + name);
  }
};

}  // namespace qdb::maintenance_testing
