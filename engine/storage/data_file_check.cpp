// The examination of a data file's header and field definitions: CheckHeader refuses a damaged
// header at the first fault, RepairHeader logs every fault and, unless it only verifies, mends
// what it can. Both walk the same checks in the same order.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/data_locales.h"
#include "engine/base/error_codes.h"
#include "engine/base/field_type_rules.h"
#include "engine/base/locale_compare.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/header_findings.h"
#include "engine/storage/plain_names.h"
#include "engine/storage/positioned_io.h"
#include "engine/storage/table_file_format.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

std::string Cut(const std::string& name) {
  return name.substr(0, kMaxFieldNameLength);
}

uint16_t MaxFieldLength(const TFieldDefinition& field) {
  return field.SubType == kSubTypeWideChar ? 256 : 512;
}

bool HasDeclaredLength(uint8_t dataType) {
  return dataType == kTypeString || dataType == kTypeBytes || dataType == kTypeVarBytes;
}

// The fields' names as the duplicate check compares them, every pair at each open: plain names
// by their upper-cased bytes, made once per name, and the others through the collation.
class TFieldNameKeys {
 public:
  explicit TFieldNameKeys(const std::vector<TFieldDefinition>& fields) : FKeys(fields.size()) {
    for (size_t i = 0; i < fields.size(); ++i) Renamed(fields, i);
  }

  void Renamed(const std::vector<TFieldDefinition>& fields, size_t index) {
    FKeys[index].Plain = PlainNameKey(Trim(fields[index].FieldName), FKeys[index].Upper);
  }

  bool Same(const std::vector<TFieldDefinition>& fields, size_t a, size_t b) const {
    if (FKeys[a].Plain && FKeys[b].Plain) return FKeys[a].Upper == FKeys[b].Upper;
    return SameAnsiText(Trim(fields[a].FieldName), Trim(fields[b].FieldName));
  }

  // Whether two fields share a name: each pair once.
  bool AnyRepeated(const std::vector<TFieldDefinition>& fields) const {
    for (size_t a = 0; a < fields.size(); ++a)
      for (size_t b = a + 1; b < fields.size(); ++b)
        if (Same(fields, a, b)) return true;
    return false;
  }

 private:
  struct TKey {
    bool Plain = false;
    std::string Upper;
  };

  std::vector<TKey> FKeys;
};

// The checks of one definition at 1-based `position`, starting at `offset` (the running offset,
// which then grows by the field's size).
void ExamineField(std::vector<TFieldDefinition>& fields, TFieldNameKeys& names, size_t position,
                  int32_t& offset, THeaderFindings& findings) {
  TFieldDefinition& field = fields[position - 1];
  const char* tail = findings.Repairing() ? " in table header, error fixed" : " in table header";
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);

  if (field.FieldName.empty()) {
    if (findings.Report([&] {
          return "Invalid field name (blank) for field # " + std::to_string(field.FieldNum) + tail;
        })) {
      field.FieldName = "Repaired_Fld" + std::to_string(field.FieldNum);
      names.Renamed(fields, position - 1);
    }
  } else if (!IsIdentStartChar(static_cast<unsigned char>(field.FieldName[0]))) {
    if (findings.Report([&] {
          return "Invalid field name (first character) for field " + Cut(field.FieldName) + tail;
        })) {
      field.FieldName = Cut("_" + field.FieldName);
      names.Renamed(fields, position - 1);
    }
  }
  if (field.FieldName.size() > kMaxFieldNameLength) {
    if (findings.Report([&] {
          return "Invalid field name (too long) for field " + Cut(field.FieldName) + tail;
        })) {
      field.FieldName = Cut(field.FieldName);
      names.Renamed(fields, position - 1);
    }
  }
  // A check looks for repeated names and numbers once for all fields (RepeatedNamesOrNumbers):
  // any finding refuses the header alike.
  if (!findings.Checking()) {
    for (size_t other = 1; other <= fields.size(); ++other) {
      if (other == position) continue;
      if (!names.Same(fields, other - 1, position - 1)) continue;
      if (findings.Report([&] {
            return "Invalid field name (duplicate) for field " + Cut(field.FieldName) + tail;
          })) {
        field.FieldName = Cut(std::to_string(field.FieldNum) + field.FieldName);
        names.Renamed(fields, position - 1);
      }
    }
  }

  if (field.DataType == 0) {
    findings.Report([&] {
      return "Invalid field data type (Unknown) for field " + Cut(field.FieldName) +
             (findings.Repairing() ? " in table header, error cannot be fixed"
                                   : " in table header");
    });
  }
  if (HasDeclaredLength(field.DataType)) {
    if (field.Length > MaxFieldLength(field)) {
      if (findings.Report([&] {
            return "Invalid field length for field " + Cut(field.FieldName) + " in table header (" +
                   std::to_string(field.Length) + (findings.Repairing() ? "), error fixed" : ")");
          })) {
        field.Length = MaxFieldLength(field);
        SetFieldDataSize(field);
      }
    } else if (field.Length == 0 && !findings.Checking()) {
      findings.Report([&] {
        return "Invalid field length for field " + Cut(field.FieldName) + " in table header (0" +
               (findings.Repairing() ? "), error cannot be fixed" : ")");
      });
    }
  } else if (field.Length != 0) {
    if (findings.Report(
            [&] { return "Invalid field length for field " + Cut(field.FieldName) + tail; })) {
      field.Length = 0;
      SetFieldDataSize(field);
    }
  }
  struct TValueText {
    std::string& Text;
    const char* What;
  };
  for (TValueText value : {TValueText{field.Default, "default"},
                           {field.Minimum, "minimum"},
                           {field.Maximum, "maximum"}}) {
    if (IsValidFieldValueText(value.Text, field.DataType)) continue;
    if (findings.Report([&] {
          return std::string("Invalid ") + value.What + " value for field " + Cut(field.FieldName) +
                 tail;
        })) {
      value.Text.clear();
    }
  }
  if (field.Decimals != 0 && field.DataType != kTypeBcd) {
    if (findings.Report(
            [&] { return "Invalid field decimals for field " + Cut(field.FieldName) + tail; })) {
      field.Decimals = 0;
      SetFieldDataDecimals(field);
    }
  }
  // The level a BLOB's values are read by: any other byte makes them unreadable, or a number
  // compressed.
  if (field.Compression != 0 &&
      (field.DataType != kTypeBlob || field.Compression > kMaxBlobCompression)) {
    if (findings.Report(
            [&] { return "Invalid field compression for field " + Cut(field.FieldName) + tail; })) {
      field.Compression = 0;
    }
  }
  if (field.Offset != offset) {
    if (findings.Report(
            [&] { return "Invalid field offset for field " + Cut(field.FieldName) + tail; })) {
      field.Offset = static_cast<uint16_t>(offset);
    }
  }
  if (field.FieldNum != position) {
    if (findings.Report(
            [&] { return "Invalid field number for field " + Cut(field.FieldName) + tail; })) {
      field.FieldNum = static_cast<uint16_t>(position);
    }
  }
  offset += int32_t{field.DataSize} + 1;
}

// Whether two fields share a name or a number.
bool RepeatedNamesOrNumbers(const std::vector<TFieldDefinition>& fields,
                            const TFieldNameKeys& names) {
  for (size_t a = 0; a < fields.size(); ++a)
    for (size_t b = a + 1; b < fields.size(); ++b)
      if (fields[a].FieldNum == fields[b].FieldNum) return true;
  return names.AnyRepeated(fields);
}

// The whole walk: every definition, then the record length and the file against the header.
// `cut` shortens the file to a position and answers the new size (repairs only).
bool ExamineDataHeader(int64_t headerSize, TDataHeader& header,
                       std::vector<TFieldDefinition>& fields, int64_t fileSize,
                       THeaderFindings& findings, const std::function<int64_t(int64_t)>& cut) {
  // The open refuses an unknown locale with an error of its own (CheckHeader); a verification
  // finds it and a repair gives the table the default locale, its indexes built anew under it.
  if (!findings.Checking() && header.LocaleID != 0 &&
      !TDataLocales::IsValidLocale(header.LocaleID)) {
    if (findings.Report([&] {
          return std::string("Invalid locale in table header") + findings.Fixed();
        })) {
      header.LocaleID = 0;
    }
  }
  int32_t offset = kRecordFieldsOffset;
  TFieldNameKeys names(fields);
  if (findings.Checking() && RepeatedNamesOrNumbers(fields, names))
    findings.Report([] { return std::string(); });
  for (size_t position = 1; position <= fields.size(); ++position) {
    ExamineField(fields, names, position, offset, findings);
  }
  const char* fixed = findings.Fixed();
  const int32_t recordLength = CalcRecordLength(fields);
  if (header.RecordLength != recordLength) {
    if (findings.Report([&] {
          return std::string("Invalid physical record length in table header") + fixed;
        }) &&
        recordLength <= kMaxRecordLength) {
      header.RecordLength = static_cast<uint16_t>(recordLength);
    }
  }
  const int64_t length = header.RecordLength;
  if (fileSize > headerSize && (fileSize - headerSize) % length != 0) {
    if (findings.Report([&] {
          return std::string("Physical records not aligned on even record size boundaries") + fixed;
        })) {
      fileSize = cut(fileSize - (fileSize - headerSize) % length);
    }
  }
  const int64_t records = fileSize > headerSize ? (fileSize - headerSize) / length : 0;
  if (header.NextEndingRecord != records + 1) {
    if (findings.Report([&] { return std::string("Physical record count not correct") + fixed; })) {
      header.NextEndingRecord = static_cast<int32_t>(records + 1);
    }
  }
  if (header.NextFreeRecord < 0 || header.NextFreeRecord > records) {
    if (findings.Report([&] { return std::string("Invalid next free record pointer") + fixed; })) {
      header.NextFreeRecord = 0;
    }
  }
  if (!findings.Checking()) {
    uint16_t blobFields = 0;
    for (const TFieldDefinition& field : fields) {
      if (field.DataType == kTypeBlob) ++blobFields;
    }
    if (header.BlobFieldCount != blobFields) {
      if (findings.Report(
              [&] { return std::string("Invalid BLOB field count in table header") + fixed; })) {
        header.BlobFieldCount = blobFields;
      }
    }
  }
  return findings.Found();
}

}  // namespace

void TDataFile::CheckHeader() {
  if (FHeader.LocaleID != 0 && !TDataLocales::IsValidLocale(FHeader.LocaleID)) {
    RaiseTableError(QDB_CANNOTLOADLDDRV);
  }
  THeaderFindings findings(THeaderExamination::kCheck, nullptr, FOwner);
  ExamineDataHeader(HeaderSize(), FHeader, FFieldDefinitions, SizeToCheck(), findings, nullptr);
}

int64_t TDataFile::SizeToCheck() {
  // A header read under the read lock that agrees with the size the open found describes the
  // file as it is: a writer moves both together. One that does not may be newer than that size.
  const int64_t opened = std::exchange(FSizeAtOwnOpen, -1);
  const int64_t headerSize = HeaderSize();
  const int64_t length = FHeader.RecordLength;
  if (opened >= headerSize && length > 0) {
    const int64_t body = opened - headerSize;
    if (body % length == 0 && FHeader.NextEndingRecord == body / length + 1) return opened;
  }
  return SizeOf(*this);
}

bool TDataFile::RepairHeader(TTableFileCursor* dataCursor, bool verifyOnly) {
  THeaderFindings findings(verifyOnly ? THeaderExamination::kVerify : THeaderExamination::kRepair,
                           dataCursor, FOwner);
  ExamineDataHeader(HeaderSize(), FHeader, FFieldDefinitions, SizeOf(*this), findings,
                    [this](int64_t position) {
                      CutAt(*this, position);
                      if (FOwner != nullptr && FOwner->ForceBufferFlush()) Flush();
                      return position;
                    });
  if (findings.Repairing()) {
    FHeader.VersionNum = kTableFileVersion;
    FHeader.NextFreeRecord = 0;
    FHeader.IsDirty = true;
    FFieldsAreDirty = true;
  }
  return !findings.Found();
}

}  // namespace qdb
