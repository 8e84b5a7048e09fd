// TIndexDef and TIndexDefs: the description of a dataset's indexes (name, key fields, descending
// and case-insensitive fields, options), and the search for an index that serves given fields.
#pragma once

#include <string>

#include "platform/data/db_types.h"
#include "platform/data/def_collection.h"

class TIndexDef : public TNamedItem {
 public:
  // Key field names separated by ";".
  const std::string& Fields() const { return fields_; }
  void SetFields(const std::string& fields);
  const std::string& DescFields() const { return desc_fields_; }
  void SetDescFields(const std::string& fields);
  const std::string& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(const std::string& fields);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options);
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& expression);
  // The name, or "<Primary>" for an unnamed primary index.
  std::string DisplayName() const override;

  void Assign(const TPersistent* source) override;

 private:
  std::string fields_, desc_fields_, case_ins_fields_, expression_;
  TIndexOptions options_;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* dataset, TPersistent* owner = nullptr)
      : TDefCollection(dataset, owner) {}

  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(Item(index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  // Raises "Duplicate index name '%s'".
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // Raises "Index '%s' not found".
  TIndexDef* FindDef(const std::string& name) const;
  // An index whose key fields are `fields` (";" separated, ignoring case), or else one whose key
  // fields begin with them (so "A" finds an index on "A;B" but not one on "AB"); expression
  // indexes are skipped, and so are case-sensitive ones when case_insensitive is asked.
  // nullptr when none serves.
  TIndexDef* GetIndexForFields(const std::string& fields, bool case_insensitive) const;
  // The same, raising "No index for fields '%s'" when none serves.
  TIndexDef* FindIndexForFields(const std::string& fields) const;
  // Asks the dataset to refill the definitions (UpdateIndexDefs) when they are out of date.
  void Update();

 protected:
  // The collection's own Update(item) stays beside the refill above, and protected.
  using TDefCollection::Update;
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TIndexDef>(); }
};
