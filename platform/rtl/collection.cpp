/*
 * Keeps the ordered item list and the items' links back to it in step. Joining and leaving go
 * through InsertItem and RemoveItem, which set the link, send the notification and report the
 * change. Deleting an item is enough to take it off the list, because its destructor calls back
 * into the collection. Reports are held back while the update count is above zero.
 */
#include "platform/rtl/collection.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"

TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  // RemoveItem clears the old link; InsertItem then gives the item a new ID from the collection it
  // joins.
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this, collection->Count());
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int index) {
  const int current = Index();
  if (current < 0 || index == current) return;
  auto& items = collection_->items_;
  if (index < 0 || index >= static_cast<int>(items.size()))
    throw EListError(FormatText("List index out of bounds (%d)", index));
  // The index is the final position: moving A in A, B, C to index 2 gives B, C, A.
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  Changed(true);
}

void TCollectionItem::Changed(bool all_items) {
  if (collection_ != nullptr && collection_->update_count_ == 0)
    collection_->Update(all_items ? nullptr : this);
}

TCollection::~TCollection() {
  // Items leave quietly: nobody listens to a collection being destroyed.
  for (TCollectionItem* item : items_) {
    // Without a link the item's destructor skips RemoveItem, which would alter the list being
    // walked.
    item->collection_ = nullptr;
    delete item;
  }
}

TCollectionItem* TCollection::Item(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(FormatText("List index out of bounds (%d)", index));
  return items_[index];
}

TCollectionItem* TCollection::Add() {
  return Insert(Count());
}

TCollectionItem* TCollection::Insert(int index) {
  std::unique_ptr<TCollectionItem> item = CreateItem();
  TCollectionItem* raw = item.release();
  InsertItem(raw, index);
  return raw;
}

void TCollection::Delete(int index) {
  delete Item(index);
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  try {
    while (!items_.empty()) delete items_.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

void TCollection::EndUpdate() {
  // A surplus call at count zero is ignored, so the count cannot go negative.
  if (update_count_ > 0 && --update_count_ == 0) Changed();
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Clear opens its own bracket inside this one, so it sends no report of its own.
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : other->items_) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::InsertItem(TCollectionItem* item, int index) {
  // An index out of range is pulled to the nearest end instead of raising: with three items, 9
  // appends.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->collection_ = this;
  item->id_ = next_id_++;
  Notify(item, TCollectionNotification::cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // Sent while the item is still listed and linked, so its index can still be read.
  Notify(item, TCollectionNotification::cnExtracting);
  std::erase(items_, item);
  item->collection_ = nullptr;
  Changed();
}
