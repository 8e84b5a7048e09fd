// TNamedItem and TDefCollection: the named items and the collections of field and index
// definitions. A definition collection belongs to a dataset and knows whether it is up to date
// with the dataset's cursor (Updated); any change made from outside marks it out of date and
// is reported through OnUpdate.
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/collection.h"
#include "platform/rtl/string_list.h"

class TDataSet;

class TNamedItem : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }

 protected:
  // Takes another item's name and, through `copy`, the rest of its state, as one change inside
  // an update bracket of the collection.
  void AssignNamed(const TNamedItem& source, const std::function<void()>& copy);

 private:
  std::string name_;
};

class TDefCollection : public TCollection {
 public:
  explicit TDefCollection(TDataSet* dataset, TPersistent* owner = nullptr)
      : TCollection(owner), dataset_(dataset) {}

  TDataSet* DataSet() const { return dataset_; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // The item of that name (ignoring case), nullptr when none.
  TNamedItem* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  void GetItemNames(TStringList& list) const;

  std::function<void(TDefCollection*)> OnUpdate;

 protected:
  void Update(TCollectionItem* item) override;
  // Runs a refill from the dataset (which does not count as a change from outside) and marks
  // the collection up to date.
  void UpdateDefs(const std::function<void()>& refill);

 private:
  TDataSet* dataset_;
  bool updated_ = false;
  int internal_update_count_ = 0;
};
