// TField: one column of a dataset as the program sees it — its name and presentation, its kind
// (data, calculated, lookup) and typed access to its value in the dataset's current record.
//
// A field reads and writes through its dataset: GetData asks the dataset for the field's value in
// the record buffer of the dataset's current state, in the field's native form (the bytes of
// DataSize; each field class documents its form), and SetData hands a native value to the dataset.
// A null value is a missing buffer. The typed accessors (AsString, AsInteger, ...) convert between
// the native form and program values; an accessor a field class does not support raises
// "Cannot access field '%s' as type %s".
//
// A field belongs to one dataset at a time (SetDataSet); its TComponent owner (a form, or the
// dataset itself for fields the dataset made) destroys it. Fields made by the program before
// opening are persistent fields and are bound to the dataset's field definitions by name when it
// opens.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/rtl/component.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/variant.h"

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField*)>;
using TFieldGetTextEvent = std::function<void(TField*, std::string& text, bool display_text)>;
using TFieldSetTextEvent = std::function<void(TField*, const std::string& text)>;

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner = nullptr);
  ~TField() override;

  // The dataset whose records the field shows; joining requires the dataset closed and a field
  // name not yet present there.
  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  TFieldType DataType() const { return data_type_; }
  // Characters for text, bytes for byte fields, decimals for BCD, 0 otherwise.
  int Size() const { return size_; }
  virtual void SetSize(int size);
  // Bytes of the field's native form.
  virtual int DataSize() const { return 0; }
  // The number of the column in the dataset's record (1 upwards); 0 or less for calculated and
  // lookup fields, whose values live in the buffer's calculated area at Offset.
  int FieldNo() const { return field_no_; }
  int Offset() const { return offset_; }
  int Index() const;  // position among the dataset's fields

  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  virtual bool IsBlob() const { return false; }

  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  // The caption shown for the field; the field name when none was set.
  const std::string& DisplayLabel() const;
  void SetDisplayLabel(const std::string& label);
  const std::string& DisplayName() const { return DisplayLabel(); }
  TProviderFlags ProviderFlags() const { return provider_flags_; }
  void SetProviderFlags(TProviderFlags flags) { provider_flags_ = flags; }
  // Where the value comes from ("TABLE.FIELD"), filled by datasets that know it.
  const std::string& Origin() const { return origin_; }
  void SetOrigin(const std::string& origin) { origin_ = origin; }
  const std::string& EditMask() const { return edit_mask_; }
  void SetEditMask(const std::string& mask) { edit_mask_ = mask; }

  // A lookup field shows LookupResultField of the LookupDataSet record whose LookupKeyFields
  // equal this dataset's KeyFields (";" separated lists of equal length).
  TDataSet* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* dataset);
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(const std::string& names) { key_fields_ = names; }
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(const std::string& names) { lookup_key_fields_ = names; }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(const std::string& name) { lookup_result_field_ = name; }

  // The value in the current record; Null when the field is null.
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  // Null reads as empty text, 0, False or 0.0.
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  virtual std::vector<uint8_t> AsBytes() const;
  virtual void SetAsBytes(const std::vector<uint8_t>& value);
  // Text for editing, and text for display (which follows display formats); OnGetText and
  // OnSetText replace them when assigned.
  std::string Text() const;
  void SetText(const std::string& text);
  std::string DisplayText() const;

  virtual bool IsNull() const;
  virtual void Clear() { SetData(nullptr); }

  // The value before the current edit, the value being written, and the value stored now.
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);
  Variant CurValue() const;

  bool CanModify() const;
  bool IsIndexField() const;
  // Asks the controls showing this field to take the focus.
  void FocusControl();
  // From another field: takes its value (null when it is null); nullptr clears.
  void Assign(const TPersistent* source) override;

  // Native access; a null buffer means a null value (for GetData: only test for null).
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);
  // A text field's native value, through TDataSet::GetFieldText; false for null.
  bool GetTextData(std::string& value) const;
  // Runs OnValidate with `buffer` (the native value about to be written, nullptr for null)
  // visible as the field's value. Concrete datasets call it before storing a value.
  virtual void Validate(const void* buffer);
  // Runs OnChange; the dataset calls it after a value changed.
  virtual void Change();
  // Drops what the field holds for the record being edited (BLOB fields close their BLOB).
  virtual void FreeBuffers() {}

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  TField(TComponent* owner, TFieldType type, int size);
  void SetDataType(TFieldType type) { data_type_ = type; }
  [[noreturn]] void AccessError(const char* type_name) const;
  [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                               const std::string& max) const;
  // Text forms; the base uses AsString for both.
  virtual std::string GetText(bool display_text) const;
  virtual void SetTextValue(const std::string& text) { SetAsString(text); }
  // Raises the framework's error when the field's dataset is open (layout is fixed then).
  void CheckInactive() const;
  void Notification(TComponent* component, TOperation operation) override;
  // The field's dataset; raises "Field '%s' has no dataset" without one.
  TDataSet& CheckedDataSet() const;

 private:
  friend class TDataSet;

  TDataSet* dataset_ = nullptr;
  std::string field_name_;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int field_no_ = 0;
  int offset_ = 0;
  TFieldKind field_kind_ = fkData;
  bool read_only_ = false;
  bool required_ = false;
  bool visible_ = true;
  std::string display_label_;
  TProviderFlags provider_flags_{pfInUpdate, pfInWhere};
  std::string origin_;
  std::string edit_mask_;
  TDataSet* lookup_dataset_ = nullptr;
  std::string key_fields_, lookup_key_fields_, lookup_result_field_;
  // While OnValidate runs, the value being validated.
  bool validating_ = false;
  const void* validate_buffer_ = nullptr;
};
