// TCollection and TCollectionItem: an ordered list of items of one kind that the collection owns
// (field definitions, index definitions, parameters).
//
// Every change (an item added, removed or changed) reaches the collection's Update, once per
// change, or once at the end of an update bracket (BeginUpdate ... EndUpdate) however many
// changes the bracket held. A derived collection says which item class it holds by overriding
// CreateItem.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/persistent.h"

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  TCollectionItem() = default;
  ~TCollectionItem() override;  // leaves its collection
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // Moves the item to another collection (nullptr: out of any collection, owned by the caller).
  void SetCollection(TCollection* collection);
  int Index() const;
  void SetIndex(int index);
  // A number unique within the collection for the item's whole life.
  int ID() const { return id_; }
  virtual std::string DisplayName() const { return ClassName(); }

 protected:
  // Reports a change of this item (all_items: a change that concerns every item).
  void Changed(bool all_items);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

// cnExtracting: the item is leaving the collection (deleted or moved away).
enum class TCollectionNotification { cnAdded, cnExtracting };

class TCollection : public TPersistent {
 public:
  explicit TCollection(TPersistent* owner = nullptr) : owner_(owner) {}
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  TPersistent* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TCollectionItem* Item(int index) const;

  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;

  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // Clears this collection and adds a copy (item Assign) of each item of the source collection.
  void Assign(const TPersistent* source) override;

 protected:
  virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
  // A change happened: item is the item that changed, nullptr when many or all did.
  virtual void Update(TCollectionItem* item) { (void)item; }
  virtual void Notify(TCollectionItem* item, TCollectionNotification action) {
    (void)item;
    (void)action;
  }
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item, int index);
  void RemoveItem(TCollectionItem* item);

  TPersistent* owner_ = nullptr;
  std::vector<TCollectionItem*> items_;
  int update_count_ = 0;
  int next_id_ = 0;
};
