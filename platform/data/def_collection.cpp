/*
 * Keeps named definitions and tracks whether they match their dataset. A change from outside
 * reaches Update, which clears the updated mark and calls OnUpdate; a refill through UpdateDefs
 * suppresses that and sets the mark at the end. Names are searched in order, ignoring case, so the
 * first of two equal names wins.
 */
#include "platform/data/def_collection.h"

#include "platform/rtl/string_utils.h"

void TNamedItem::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  Changed(false);
}

void TNamedItem::AssignNamed(const TNamedItem& source, const std::function<void()>& copy) {
  TCollection* owner = Collection();
  if (owner != nullptr) owner->BeginUpdate();
  try {
    name_ = source.name_;
    copy();
    Changed(false);
  } catch (...) {
    // Closes the bracket on failure too; otherwise the collection would stay in its updating
    // state.
    if (owner != nullptr) owner->EndUpdate();
    throw;
  }
  if (owner != nullptr) owner->EndUpdate();
}

TNamedItem* TDefCollection::Find(const std::string& name) const {
  const int index = IndexOf(name);
  return index < 0 ? nullptr : static_cast<TNamedItem*>(Item(index));
}

int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(static_cast<TNamedItem*>(Item(i))->Name(), name)) return i;
  return -1;
}

void TDefCollection::GetItemNames(TStringList& list) const {
  list.BeginUpdate();
  list.Clear();
  for (int i = 0; i < Count(); ++i) list.Add(static_cast<TNamedItem*>(Item(i))->Name());
  list.EndUpdate();
}

void TDefCollection::Update(TCollectionItem* item) {
  (void)item;
  if (internal_update_count_ > 0) return;
  updated_ = false;
  if (OnUpdate) OnUpdate(this);
}

void TDefCollection::UpdateDefs(const std::function<void()>& refill) {
  if (updated_) return;
  ++internal_update_count_;
  BeginUpdate();
  try {
    refill();
  } catch (...) {
    EndUpdate();
    --internal_update_count_;
    throw;
  }
  // EndUpdate precedes the decrement, so an Update it triggers is still ignored.
  EndUpdate();
  --internal_update_count_;
  updated_ = true;
}
