// Index keys of the cursor's current index: the one buffer type every key lives in, and the
// names of the in-page searches of the B-tree descents.
//
// A key is a fixed-length byte string built from the key fields of a record. Per key field, in
// key order: one presence byte (1 a value, 0 null) and the field's value in sortable form
// (field_type_rules.h: EncodeFieldKey, GetFieldKeySize bytes). A non-unique index appends the
// record's record ID as 4 sortable bytes, so that every key is distinct and equal field values
// order by record ID. The key fields take at most 4,106 bytes; with the suffix a key is at most
// 4,110, the size of every key buffer (search keys, range limits, bookmarks, filter key lists).
//
// Keys of the full-text slot (31) compare as three parts: bytes 0-2, a zero-terminated word in
// bytes 3-63 and bytes 64-67.
#pragma once

#include <array>
#include <cstdint>

namespace qdb {

constexpr uint16_t kMaxKeyFieldsSize = 4106;
constexpr uint16_t kRecordIDSuffixSize = 4;
constexpr uint16_t kKeyBufferSize = kMaxKeyFieldsSize + kRecordIDSuffixSize;

using TKeyBuffer = std::array<uint8_t, kKeyBufferSize>;

// Where an in-page search leaves its slot P when the page does not hold the sought key (an equal
// key always stops the search at its slot).
enum class TPageSearch : uint8_t {
  // The last key below; slot 1 when all are above.
  Exact,
  // Leaf with a soft seek: the first key above (the last slot when none); otherwise as Exact.
  ForKey,
  // Leaf: the first key not below (the last slot when none); other pages: as Exact.
  Low,
  // The last key not above; slot 1 when all are above.
  High,
  // Leaf: the last key below, 0 when all are above (insert in front); other pages: as Exact.
  ForInsert,
  // As Exact.
  ForDelete,
};

// What an operation that reads the tree does after one try.
enum class TTreeStep : uint8_t { Done, Restart };

// Restarts of one operation in a row before the index counts as damaged: a change of the table
// costs one; only a tree that keeps showing pages without keys comes near this.
constexpr int kMaxTreeRestarts = 1000;

}  // namespace qdb
