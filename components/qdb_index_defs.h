// TQDBIndexDef(s): the index definitions of a table component. They add the engine's key
// compression and key statistics to the platform's index definition, and find the index that
// serves a list of fields. The owning table fills the collection from the engine (its refill);
// Update runs that refill when the collection is out of date.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/data/dataset.h"
#include "platform/data/def_collection.h"
#include "platform/data/index_defs.h"

namespace qdb {

class TQDBIndexDefs;

// Key compression of an index's leaf pages, in the order of the engine's stored codes.
enum TIndexCompression : uint8_t { icNone, icDuplicateByte, icTrailingByte, icFull };

class TQDBIndexDef : public TNamedItem {
 public:
  // Key field names separated by ";"; empty while ixExpression is set.
  std::string Fields() const;
  // Sets the key fields and drops ixExpression.
  void SetFields(const std::string& value);
  // The stored field list, whatever the options.
  const std::string& FieldExpression() const { return fieldExpression_; }
  const std::string& DescFields() const { return descFields_; }
  // A non-empty list adds ixDescending.
  void SetDescFields(const std::string& value);
  TIndexOptions Options() const { return options_; }
  // ixDescending without descending fields makes every key field descending.
  void SetOptions(TIndexOptions value);
  TIndexCompression Compression() const { return compression_; }
  void SetCompression(TIndexCompression value);
  bool NoKeyStatistics() const { return noKeyStatistics_; }
  void SetNoKeyStatistics(bool value);
  // The name, or "<Primary>" for an unnamed primary index.
  std::string DisplayName() const override;

  // From a platform TIndexDef: name, fields, descending fields and options, with no compression
  // and key statistics on; from a TQDBIndexDef: everything.
  void Assign(const TPersistent* source) override;

 protected:
  // Into a platform TIndexDef: name, fields, descending fields and options.
  void AssignTo(TPersistent* dest) const override;

 private:
  std::string fieldExpression_;
  std::string descFields_;
  TIndexOptions options_;
  TIndexCompression compression_ = icNone;
  bool noKeyStatistics_ = false;
};

class TQDBIndexDefs : public TDefCollection {
 public:
  // `dataset` is the owning table; `refill` fills the collection from the table's indexes.
  explicit TQDBIndexDefs(TDataSet* dataset, std::function<void()> refill = {})
      : TDefCollection(dataset), refill_(std::move(refill)) {}

  TQDBIndexDef* Items(int index) const { return static_cast<TQDBIndexDef*>(Item(index)); }
  TQDBIndexDef* AddIndexDef() { return static_cast<TQDBIndexDef*>(TCollection::Add()); }
  // Raises "Duplicate index name '%s'".
  TQDBIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options,
                    const std::string& descFields = {}, TIndexCompression compression = icNone,
                    bool noKeyStatistics = false);
  // Raises "Index '%s' not found".
  TQDBIndexDef* FindDef(const std::string& name) const;
  // After Update: the first index whose key fields are `fields` (";" separated, ignoring case),
  // else the first whose key fields begin with them (so "A" finds "A;B" but not "AB").
  // Expression indexes are skipped, and case-sensitive ones when caseInsensitive is asked.
  // nullptr when none serves.
  TQDBIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  // The same, raising "No index for fields '%s'".
  TQDBIndexDef* FindIndexForFields(const std::string& fields);
  // Runs the refill when the collection is out of date.
  void Update();

 protected:
  // The collection's own Update(item) stays beside the refill above, and protected.
  using TDefCollection::Update;
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TQDBIndexDef>();
  }

 private:
  std::function<void()> refill_;
};

}  // namespace qdb
