/*
 * Answers repeated probes from memory with an open-addressing hash table laid over flat arrays.
 * Keep hashes a value, claims a slot and appends an entry, spilling long values and multi-record
 * lists into side arrays; Find follows the same slots back to the records. All answers share one
 * set of stamps, taken at the first kept answer or when a listing begins, and a mismatch seen by
 * Find or StillWhole empties the memo.
 */
#include "engine/sql/probe_memo.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

constexpr size_t kFirstSlots = 64;

uint64_t Mix(uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  return value ^ (value >> 33);
}

}  // namespace

TProbeMemo::TBounds& TProbeMemo::Bounds() {
  // A run's lookups into tables of tens of thousands of keys stay within these.
  static TBounds bounds;
  return bounds;
}

// Leaves wanted_ set, so after a table change the memo refills from the next Keep, which takes
// fresh stamps.
void TProbeMemo::Clear() {
  entries_.clear();
  slots_.clear();
  values_.clear();
  records_.clear();
  listing_ = false;
  whole_ = false;
}

TProbeMemo::TStamps TProbeMemo::StampsOf(const TDataCursor& cursor) {
  const TDataTable& table = *cursor.DataTable();
  return {table.LastDataUpdateStamp(), table.LastIndexUpdateStamp(), cursor.PhysicalRecordsUsed()};
}

TProbeMemo::TKey TProbeMemo::KeyOf(const std::string& value) {
  // The key refers to the caller's string, which must outlive it. Seeding the hash with the length
  // sets apart values that differ only in trailing zero bytes.
  TKey key{value, value.size()};
  for (size_t at = 0; at < value.size(); at += sizeof(uint64_t)) {
    // Zeroed first, so a short last chunk is padded: 11 bytes hash as 8, then 3 plus five zeros.
    uint64_t chunk = 0;
    std::memcpy(&chunk, value.data() + at, std::min(sizeof chunk, value.size() - at));
    if (at == 0) key.Short = chunk;
    key.Hash = Mix(key.Hash ^ chunk);
  }
  return key;
}

// Needs a non-empty slots_, and ends only because Grow leaves free slots.
uint32_t& TProbeMemo::SlotOf(const TKey& key) {
  const size_t mask = slots_.size() - 1;
  const size_t size = key.Value.size();
  const auto hash = static_cast<uint32_t>(key.Hash);
  for (size_t at = key.Hash & mask;; at = (at + 1) & mask) {
    uint32_t& slot = slots_[at];
    if (slot == 0) return slot;
    const TEntry& entry = entries_[slot - 1];
    if (entry.Hash != hash || entry.ValueSize != size) continue;
    if (size <= sizeof entry.Short
            ? entry.Short == key.Short
            : std::memcmp(values_.data() + entry.ValueAt, key.Value.data(), size) == 0)
      return slot;
  }
}

void TProbeMemo::Grow() {
  slots_.assign(std::max(kFirstSlots, slots_.size() * 2), 0);
  const size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // The stored low half picks the slot SlotOf starts from as long as the mask fits in 32 bits.
    size_t at = static_cast<size_t>(entries_[i].Hash) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

bool TProbeMemo::Find(TDataCursor& cursor, const std::string& value,
                      std::span<const int32_t>& records) {
  // An empty but whole memo still goes on to the stamp check, so a changed table clears whole_.
  if (entries_.empty() && !whole_) return false;
  // The check a probe's own walk makes before it reads the index.
  TCursorReadOperation operation(cursor);
  const bool unchanged = StampsOf(cursor) == stamps_;
  operation.Close();
  if (!unchanged) {
    Clear();
    return false;
  }
  if (entries_.empty()) return false;
  const uint32_t slot = SlotOf(KeyOf(value));
  if (slot == 0) return false;
  // The span points into the memo's own arrays, so a later Keep or Clear can invalidate it.
  const TEntry& entry = entries_[slot - 1];
  if (entry.RecordCount == 1)
    records = {&entry.Record, 1};
  else
    records = {records_.data() + entry.RecordsAt, entry.RecordCount};
  return true;
}

bool TProbeMemo::Keep(const TDataCursor& cursor, const std::string& value,
                      const std::vector<int32_t>& records) {
  if (!wanted_) return false;
  const TStamps stamps = StampsOf(cursor);
  if (entries_.empty() && !listing_) stamps_ = stamps;
  if (stamps != stamps_ || entries_.size() >= Bounds().Values ||
      records_.size() + records.size() > Bounds().Records)
    return false;
  // Grows before SlotOf, whose reference into slots_ would otherwise dangle. With 64 slots the
  // 33rd value (66 > 64) doubles them to 128.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const TKey key = KeyOf(value);
  uint32_t& slot = SlotOf(key);
  if (slot != 0) return true;
  TEntry entry{.Short = key.Short,
               .Hash = static_cast<uint32_t>(key.Hash),
               .ValueSize = static_cast<uint32_t>(value.size()),
               .RecordCount = static_cast<uint32_t>(records.size())};
  if (value.size() > sizeof entry.Short) {
    entry.ValueAt = static_cast<uint32_t>(values_.size());
    values_.insert(values_.end(), value.begin(), value.end());
  }
  // An empty list is kept too, with a count of 0: Find then returns true with no records.
  if (records.size() == 1) {
    entry.Record = records.front();
  } else {
    entry.RecordsAt = static_cast<uint32_t>(records_.size());
    records_.insert(records_.end(), records.begin(), records.end());
  }
  entries_.push_back(entry);
  // The size after the push is the entry's index plus one, leaving 0 to mean a free slot.
  slot = static_cast<uint32_t>(entries_.size());
  return true;
}

bool TProbeMemo::StillWhole(TDataCursor& cursor) {
  if (!whole_) return false;
  TCursorReadOperation operation(cursor);
  const bool unchanged = StampsOf(cursor) == stamps_;
  operation.Close();
  if (!unchanged) Clear();
  return unchanged;
}

void TProbeMemo::BeginWhole(TDataCursor& cursor) {
  Clear();
  TCursorReadOperation operation(cursor);
  stamps_ = StampsOf(cursor);
  operation.Close();
  listing_ = true;
}

void TProbeMemo::EndWhole(TDataCursor& cursor, bool allKept) {
  listing_ = false;
  TCursorReadOperation operation(cursor);
  const bool unchanged = StampsOf(cursor) == stamps_;
  operation.Close();
  whole_ = allKept && unchanged;
}

}  // namespace qdb
