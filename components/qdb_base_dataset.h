// TQDBBaseDataSet: the base of every dataset over an engine cursor — the tables and queries
// (through TQDBDataSet) and the one-record view that the engine's record events receive.
//
// It holds the cursor (Handle) without owning it: a cursor belongs to its database, and whoever
// made it frees it there. Besides TDataSet's hooks it adds the two operations that a BLOB stream
// and the field definitions need of any engine dataset: the record buffer of the current state,
// and one framework field definition made from one engine field definition; and, for the
// datasets themselves, the crossing of a field value between a record image and the framework.
#pragma once

#include <string>

#include "components/engine_conversions.h"
#include "platform/data/dataset.h"

namespace qdb {

class TDataCursor;
struct TFieldDefinition;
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
  // A field's value between the record image and the framework's buffer. Text crosses between
  // the engine's Windows-1252 and the framework's UTF-8: read, it is cut to the field's size;
  // written, it is converted before the cursor sees it, so a character the code page cannot hold
  // (EConvertError) leaves the record as it was. Every other value is the same bytes on both
  // sides, and a null buffer passes through (reading tests for NULL, writing clears). The cursor
  // writes the field as `field`'s number among its fields, or by its stored number
  // (definition.FieldNum) when `physical`; reading takes the slot `definition` describes.
  // Reading answers false for NULL.
  bool ReadFieldValue(const TFieldDefinition& definition, const TField& field,
                      const uint8_t* record, void* buffer) const;
  // The same read for a text field, into a string of the converted text's own length.
  bool ReadFieldText(const TFieldDefinition& definition, const TField& field,
                     const uint8_t* record, std::string& value) const;
  void WriteFieldValue(const TFieldDefinition& definition, const TField& field, bool physical,
                       uint8_t* record, const void* buffer) const;
  TRecordBuffer GetActiveRecordBuffer() final;

 private:
  TDataCursor* handle_ = nullptr;
};

}  // namespace qdb
