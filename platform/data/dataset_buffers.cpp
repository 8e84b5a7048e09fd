// TDataSet: the window of buffered records, navigation, resynchronisation and bookmarks.
//
// buffers_ holds buffer_count_ + 1 blocks. The first record_count_ of them hold consecutive
// records (the window), active_record_ indexes the current one, and buffers_[record_count_] is
// the spare that each fetch reads into before it joins the window. current_record_ indexes the
// buffer whose record the cursor stands on (-1: unknown), so that the cursor is moved only when
// it has strayed.
#include <algorithm>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"

// Keeps the record window and the cursor in step while the user moves about. Each fetch first puts
// the cursor on the edge record, reads into the spare and then rotates block pointers, so record
// contents are not copied. The fetch methods leave active_record_ alone once a window exists, and
// their callers correct it. Resync rebuilds the window around wherever the cursor stands, which
// editing and bookmark jumps rely on.
void TDataSet::SetBufListSize(int size) {
  while (static_cast<int>(buffers_.size()) > size) {
    TRecordBuffer buffer = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (static_cast<int>(buffers_.size()) < size) buffers_.push_back(AllocRecordBuffer());
}

// Sizes the window to the largest demand among the attached links, and to one record when there
// are none: links asking for 1, 12 and 5 give 12. Nothing is resized before the open has completed
// or during block reading.
void TDataSet::UpdateBufferCount() {
  if (!internal_open_complete_ || block_read_size_ > 0) return;
  int wanted = 1;
  for (TDataSource* source : data_sources_)
    for (int i = 0; i < source->DataLinkCount(); ++i)
      wanted = std::max(wanted, source->DataLinks(i)->BufferCount());
  SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int count) {
  if (count == buffer_count_) return;
  if (count > buffer_count_) {
    // One block more than the window, because the fetches below need a spare even when the window
    // is full.
    SetBufListSize(count + 1);
    buffer_count_ = count;
    if (record_count_ > 0) {
      // Following records are taken first, and earlier ones only fill what is left. Each earlier
      // record pushes the active one down, hence the addition: growing from 3 to 5 with active 1,
      // one next and one prior record give active 2.
      GetNextRecords();
      active_record_ += GetPriorRecords();
    }
    return;
  }
  // Shrinking: drop records after the active one first, then before it.
  while (record_count_ > count) {
    // Lowering the count is enough here: the dropped record's block becomes the spare. When the
    // active record is itself last, the first record is rotated out instead. Shrinking 5 to 2 with
    // active 3 drops the last record, then two from the front, and ends with active 1.
    if (record_count_ - 1 > active_record_) {
      --record_count_;
    } else {
      MoveBuffer(0, record_count_ - 1);
      --record_count_;
      --active_record_;
    }
  }
  buffer_count_ = count;
  SetBufListSize(count + 1);
  // The rotations may have shifted the block that current_record_ names, so the remembered
  // position cannot be kept.
  CursorPosChanged();
}

// Only the counters are reset; the blocks stay allocated. Both end flags true is the mark of an
// empty window.
void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = eof_ = true;
}

// Declares block 0 to be a one-record window with the cursor on it. The record must already be in
// that block.
void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = eof_ = false;
}

// Takes one block out and puts it back at the other index, shifting those between by one place.
// With blocks A B C S, moving 3 to 0 gives S A B C, and moving 0 to 3 gives B C S A.
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  if (from - to == 1 || to - from == 1) {  // a step of a one-record window: two trade places
    std::swap(buffers_[from], buffers_[to]);
    return;
  }
  auto first = buffers_.begin();
  if (from < to)
    std::rotate(first + from, first + from + 1, first + to + 1);
  else
    std::rotate(first + to, first + from, first + from + 1);
}

void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[index];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      // An inserted record carries the bookmark of the record it displaced, so this puts the
      // cursor on that neighbour.
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  // Set last, so that an exception from the move does not record a position the cursor never
  // reached.
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // A record being inserted at the end of the window stands in front of the record it was
    // inserted before; that record is the next one to show.
    if (GetBookmarkFlag(buffers_[record_count_ - 1]) == bfInserted) mode = gmCurrent;
  }
  if (GetRecord(buffers_[record_count_], mode, true) != grOK) {
    // A failed fetch may have moved the cursor, so its position is no longer taken as known. The
    // window itself is unchanged.
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    ++record_count_;
  } else if (record_count_ == 1) {
    std::swap(buffers_[0], buffers_[1]);  // a one-record window: the record and the spare
  } else {
    // With three buffers, A B C and spare D become B C D and spare A. The index in active_record_
    // now names a later record, which MoveBy allows for.
    MoveBuffer(0, record_count_);  // the first record leaves the window
  }
  current_record_ = record_count_ - 1;
  return true;
}

// Mirror of GetNextRecord: the spare goes to the front, so every buffered record moves up one
// index and the caller must adjust active_record_.
bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[record_count_], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    MoveBuffer(record_count_, 0);
    ActivateBuffers();
  } else {
    MoveBuffer(record_count_, 0);
    if (record_count_ < buffer_count_) ++record_count_;  // else the last record leaves
  }
  current_record_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int fetched = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++fetched;
  return fetched;
}

int TDataSet::GetPriorRecords() {
  int fetched = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++fetched;
  return fetched;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    // This first fetch opens the window through ActivateBuffers, which clears both end flags; that
    // is why bof_ is set only afterwards.
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  bof_ = true;
  eof_ = record_count_ == 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  eof_ = true;
  bof_ = record_count_ == 0;
  // Records were added at the front, so the last one of the dataset sits at the highest index. The
  // lower bound covers an empty dataset.
  active_record_ = std::max(0, record_count_ - 1);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// Returns the number of records actually moved, positive in both directions, and less than asked
// when an end is reached.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  bof_ = eof_ = false;
  DoBeforeScroll();
  int moved = 0, scrolled = 0;
  try {
    while (distance > 0) {
      if (active_record_ < record_count_ - 1) {
        ++active_record_;
      } else {
        // Read before the fetch, which may itself fill the window. Only a fetch into a full window
        // shifts the rows: with 3 full buffers and active 2, moving by 2 gives scrolled 2.
        const bool full = record_count_ == buffer_count_;
        if (!GetNextRecord()) {
          eof_ = true;
          break;
        }
        if (full) ++scrolled;
        active_record_ = record_count_ - 1;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (active_record_ > 0) {
        --active_record_;
      } else {
        if (!GetPriorRecord()) {
          bof_ = true;
          break;
        }
        --scrolled;  // every buffered record moved one place up
        active_record_ = 0;
      }
      ++distance;
      ++moved;
    }
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  if (state_ != dsBlockRead) DataEvent(deDataSetScroll, scrolled);
  if (moved > 0) DoAfterScroll();
  return moved;
}

void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = buffers_[record_count_];
  if (mode.Contains(rmExact)) {
    // The cursor may have been moved directly, as GotoBookmark does, so the remembered position is
    // dropped before reading.
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(dbmsg::kRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK && GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // Must be worked out before ActivateBuffers resets active_record_. Centring puts two records
  // ahead in a window of five; otherwise the active record keeps its row where possible.
  const int wanted_before = mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    int before = 0;
    while (before < wanted_before && GetPriorRecord()) ++before;
    active_record_ = before;
    GetNextRecords();
    // Near the end of the data there are too few following records, so earlier ones fill the gap.
    // Centring on the last of ten with five buffers fetches 2 before, 0 after and 2 more before,
    // giving active 4.
    active_record_ += GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

// Returns an empty bookmark when there is no stored record to name, which includes a newly
// inserted one.
TBookmark TDataSet::GetBookmark() {
  if (!active_ || record_count_ == 0 || bookmark_size_ == 0) return {};
  if (GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return {};
  TBookmark bookmark(bookmark_size_);
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // Exact mode raises an error if the record cannot be read, instead of settling on a neighbour;
  // the after-scroll event is then skipped.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  (void)bookmark;
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  (void)a;
  (void)b;
  return 0;
}
