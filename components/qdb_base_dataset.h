// TQDBBaseDataSet: the base of every dataset over an engine cursor — the tables and queries
// (through TQDBDataSet) and the one-record view that the engine's record events receive.
//
// It holds the cursor (Handle) without owning it: a cursor belongs to its database, and whoever
// made it frees it there. Besides TDataSet's hooks it adds the two operations that a BLOB stream
// and the field definitions need of any engine dataset: the record buffer of the current state,
// and one framework field definition made from one engine field definition.
#pragma once

#include <string>

#include "components/engine_conversions.h"
#include "platform/data/dataset.h"

namespace qdb {

class TDataCursor;
struct TMD5Digest;

class TQDBBaseDataSet : public TDataSet {
 public:
  explicit TQDBBaseDataSet(TComponent* owner = nullptr);
  ~TQDBBaseDataSet() override;

  TDataCursor* Handle() const { return handle_; }

  // The record buffer that field access uses in the current state; false when there is none.
  // A derived dataset overrides this one; the framework's GetActiveRecordBuffer() answers it.
  virtual bool GetActiveRecordBuffer(TRecordBuffer& buffer) = 0;
  // Adds one framework field definition made from an engine field definition (the values
  // ConvertFieldDefinition gives): a field of unknown type is skipped, an auto-increment field
  // is never required.
  virtual void AddFieldDefinition(const TComponentFieldDef& definition);

  // A record hash as the datasets show it: 32 upper-case hexadecimal digits.
  static std::string RecordHashText(const TMD5Digest& digest);

 protected:
  void SetHandle(TDataCursor* handle) { handle_ = handle; }
  TRecordBuffer GetActiveRecordBuffer() final;

 private:
  TDataCursor* handle_ = nullptr;
};

}  // namespace qdb
