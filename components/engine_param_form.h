// The engine parameter form: one field definition per parameter and one value record, as the SQL
// engine and custom functions read them.
//
// Record layout, per parameter in collection order: a flag byte at Offset (1 = value, 0 = NULL)
// and DataSize bytes of value in the engine's encoding of its type. Offsets are the running sum of
// DataSize + 1. A BLOB, and a string longer than 512 characters (sent as a memo), is an 8-byte
// descriptor (engine/expr/param_data_handles.h) of a separate copy of its bytes; the form owns the
// copies and gives their handles back when it goes.
//
// Strings are converted to Windows-1252 (a character it cannot hold is refused before anything is
// built); an empty or all-blank string travels as NULL, and trailing blanks are cut except for
// ftFixedChar. More than 1,024 parameters, or a record over 65,535 bytes, is refused with
// EDatabaseError: offsets and sizes are 16-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/field_definition.h"

namespace qdb {

class TQDBParams;

class TEngineParamForm {
 public:
  static constexpr int kMaxParams = 1024;
  static constexpr size_t kMaxRecordSize = 65535;
  static constexpr size_t kMaxStringLength = 512;

  explicit TEngineParamForm(const TQDBParams& params);
  ~TEngineParamForm();
  TEngineParamForm(const TEngineParamForm&) = delete;
  TEngineParamForm& operator=(const TEngineParamForm&) = delete;

  int Count() const { return static_cast<int>(definitions_.size()); }
  const TFieldDefinition& Definition(int index) const { return *definitions_[index]; }
  // The definitions as the engine takes them.
  TFieldDefinition* const* Definitions() const { return pointers_.data(); }
  const std::vector<uint8_t>& Record() const { return record_; }

 private:
  std::vector<std::unique_ptr<TFieldDefinition>> definitions_;
  std::vector<TFieldDefinition*> pointers_;
  std::vector<uint8_t> record_;
  std::vector<std::vector<uint8_t>> blobs_;
  std::vector<uint32_t> handles_;
};

// Fills the collection from a form: one parameter per definition, typed from the engine codes,
// null where the flag byte is 0.
void LoadEngineParamForm(TQDBParams& params, int count, TFieldDefinition* const* definitions,
                         const uint8_t* record);

}  // namespace qdb
