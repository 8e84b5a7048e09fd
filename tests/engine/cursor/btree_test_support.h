// What the key and B-tree tests share: tables with the indexes a test asks for, record buffers
// filled field by field, and views of an index's pages (the leaf walk, the leftmost path, the
// free-page chain) read straight from the tree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/cursor/cursor_test_support.h"

namespace qdb::btree_testing {

using cursor_testing::Field;
using cursor_testing::Numbered;

struct TIndexShape {
  std::string Name{};
  std::vector<uint16_t> Fields{};
  std::vector<bool> Descending{};
  bool Unique = false;
  bool CaseInsensitive = false;
  uint8_t Compression = 0;
  bool NoStatistics = false;
};

inline TIndexDefinition MakeIndex(const TIndexShape& shape) {
  TIndexDefinition index;
  index.IndexName = shape.Name;
  for (size_t i = 0; i < shape.Fields.size(); ++i) {
    index.KeyFields[i] = shape.Fields[i];
    index.KeyDescendingFields[i] = i < shape.Descending.size() && shape.Descending[i];
  }
  index.KeyUnique = shape.Unique;
  index.KeyCaseInsensitive = shape.CaseInsensitive;
  index.KeyCompressionType = shape.Compression;
  index.NoKeyStatistics = shape.NoStatistics;
  return index;
}

// One leaf slot as the leaf walk sees it.
struct TLeafKey {
  std::vector<uint8_t> Key;
  int32_t Record = 0;
  int32_t Page = 0;
};

class BTreeTest : public cursor_testing::CursorTest {
 protected:
  // Creates the table with the primary index (slot 0, empty for the automatic one) and the
  // secondary indexes, and opens a cursor on it (exclusive unless asked otherwise).
  TDataCursor& OpenTable(const std::string& name, std::vector<TFieldDefinition> fields,
                         const TIndexShape& primary, const std::vector<TIndexShape>& secondary,
                         TNewTableSettings settings = {}, bool exclusive = true) {
    TIndexDefinitionSlots indexes{};
    if (!primary.Fields.empty()) indexes[0] = MakeIndex(primary);
    for (size_t i = 0; i < secondary.size(); ++i) indexes[i + 1] = MakeIndex(secondary[i]);
    CreateTable(name, settings, Numbered(std::move(fields)),
                static_cast<uint8_t>(secondary.size()), indexes);
    TDataCursor& cursor = NewCursor(name);
    cursor.SetExclusive(exclusive);
    cursor.OpenCursor();
    return cursor;
  }

  // A table whose index 1 holds unique text keys of 150 bytes on 1,024-byte pages: six keys to a
  // leaf or internal page, so that a few dozen keys make a tree of three levels.
  TDataCursor& OpenWideKeys(const std::string& name, bool exclusive = true) {
    TNewTableSettings settings;
    settings.IndexPageSize = 1024;
    TDataCursor& cursor =
        OpenTable(name, {Field("Texto", kTypeString, 0, 148)}, {},
                  {{.Name = "Largo", .Fields = {1}, .Unique = true}}, settings, exclusive);
    UseIndex(cursor, 1);
    return cursor;
  }
  // The key of record n of such a table; keys order as n does.
  static std::vector<uint8_t> WideKey(TDataCursor& cursor, int32_t n) {
    std::string text = std::to_string(n);
    text = std::string(6 - std::min<size_t>(6, text.size()), '0') + text;
    std::vector<uint8_t> record = Record(cursor, n);
    PutText(cursor, record, 1, text);
    return KeyOf(cursor, record);
  }

  static void UseIndex(TDataCursor& cursor, uint8_t pos) {
    cursor.SetCurrentIndex(kPhysicalOrderPos);
    cursor.SetCurrentIndex(pos);
  }

  // A record buffer with the record ID given.
  static std::vector<uint8_t> Record(TDataCursor& cursor, int32_t recordID) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    PutInt32LE(record.data() + 5, recordID);
    return record;
  }

  template <typename T>
  static void Put(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field, T value) {
    cursor.PutField(field, record.data(), &value, false, false);
  }
  static void PutText(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field,
                      const std::string& text) {
    cursor.PutField(field, record.data(), text.c_str(), false, false);
  }

  static std::vector<uint8_t> KeyOf(TDataCursor& cursor, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    cursor.GetKeyValues(record.data(), key.data());
    key.resize(cursor.KeySize());
    return key;
  }

  // Records 1 .. count in the data file, so that leaf record numbers up to count are sound.
  static void MakeRecords(TDataCursor& cursor, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      TRecordPin record = cursor.AllocateRecord();
      record->SetIsDirty(true);
    }
  }

  static int32_t Root(TDataCursor& cursor) {
    return cursor.DataTable()->IndexFile()->GetRootPageNumber(cursor.IndexPos());
  }

  // The page numbers from the root down the first slots to the leftmost leaf.
  static std::vector<int32_t> LeftmostPath(TDataCursor& cursor) {
    std::vector<int32_t> path;
    int32_t number = Root(cursor);
    while (number != 0) {
      path.push_back(number);
      TPagePin page = cursor.GetPage(number);
      number = IsLeafPageType(page->PageType()) ? 0 : page->GetRecordNumber(1);
    }
    return path;
  }

  // Every leaf slot in key order, along the leaves' right links.
  static std::vector<TLeafKey> LeafWalk(TDataCursor& cursor) {
    std::vector<TLeafKey> keys;
    const std::vector<int32_t> path = LeftmostPath(cursor);
    int32_t number = path.empty() ? 0 : path.back();
    int32_t left = 0;
    while (number != 0) {
      TPagePin page = cursor.GetPage(number);
      EXPECT_EQ(page->LeftNumber(), left) << "page " << number;
      for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
        const uint8_t* key = page->GetKey(k);
        keys.push_back({std::vector<uint8_t>(key, key + cursor.KeySize()),
                        page->GetRecordNumber(k), number});
      }
      left = number;
      number = page->RightNumber();
    }
    return keys;
  }

  // The pages on the free-page chain, head first.
  static std::vector<int32_t> FreeChain(TDataCursor& cursor) {
    TIndexFile& file = *cursor.DataTable()->IndexFile();
    std::vector<int32_t> chain;
    const int32_t end = file.IOBlocksUsed() + 1;
    for (int32_t number = file.GetNextFreePageNumber(); number != 0 && number != end;) {
      chain.push_back(number);
      if (chain.size() > static_cast<size_t>(end)) break;  // a loop
      number = cursor.GetPage(number)->RightNumber();
    }
    return chain;
  }

  // The index file's pages less those of the full-text parameter chain, which every table has
  // from its creation and which no index ever frees.
  static int32_t PagesInFile(TDataCursor& cursor) {
    int32_t textPages = 0;
    for (int32_t next = cursor.GetTextParamsPageNumber(); next >= 1; ++textPages) {
      TPagePin page = cursor.GetTextPage(next);
      next = page ? page->RightNumber() : 0;
    }
    return cursor.DataTable()->IndexFile()->IOBlocksUsed() - textPages;
  }

  // The live records in physical order.
  static std::set<int32_t> LiveRecords(TDataCursor& cursor) {
    std::set<int32_t> live;
    for (int32_t n = 1; n <= cursor.PhysicalRecordsUsed(); ++n)
      if (cursor.GetRecord(n, kDirectionNone, true)->Status() != kRecordDeleted) live.insert(n);
    return live;
  }

  // Every index is sound, counts exactly the live records and holds exactly their keys.
  static void ExpectIndexesHoldLiveRecords(TDataCursor& cursor) {
    const std::set<int32_t> live = LiveRecords(cursor);
    EXPECT_EQ(cursor.DataTable()->RecordCount(), static_cast<int32_t>(live.size()));
    const uint8_t former = cursor.IndexPos();
    for (int pos = 0; pos <= cursor.IndexCount(); ++pos) {
      UseIndex(cursor, static_cast<uint8_t>(pos));
      EXPECT_TRUE(live.empty() ? Root(cursor) == 0
                               : cursor.VerifyIndexPage(Root(cursor), nullptr,
                                                        static_cast<int64_t>(live.size())))
          << "index " << pos;
      std::set<int32_t> indexed;
      for (const auto& slot : LeafWalk(cursor)) {
        indexed.insert(slot.Record);
        std::vector<uint8_t> image(cursor.RecordSize());
        std::copy_n(cursor.GetRecord(slot.Record, kDirectionNone, true)->Buffer(),
                    cursor.RecordSize(), image.data());
        EXPECT_EQ(KeyOf(cursor, image), slot.Key) << "index " << pos << " record " << slot.Record;
      }
      EXPECT_EQ(indexed, live) << "index " << pos;
    }
    UseIndex(cursor, former);
  }
};

}  // namespace qdb::btree_testing
