// TDataCursor::ExportTable: the cursor's visible records as delimited text.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/progress_steps.h"
#include "engine/base/value_text_conversion.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_work.h"
#include "engine/expr/value_conversion.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/file_stream.h"

namespace qdb {

namespace {

constexpr size_t kExportBufferSize = 65536;

// Output gathered in one buffer, written out before a text would take it past its last byte. The
// file is never opened through a link at its name, which could lead the export onto any file.
class TExportOutput {
 public:
  explicit TExportOutput(const std::string& fileName)
      : file_(fileName, TFileMode::fmCreateNoLink) {
    buffer_.reserve(kExportBufferSize);
  }
  void Add(std::string_view text) {
    // At most 65,535 bytes are held: with 65,530 in the buffer, a text of 5 bytes still fits,
    // while one of 6 flushes first.
    if (buffer_.size() + text.size() > kExportBufferSize - 1) Flush();
    // A text too long for even an empty buffer goes straight to the file. The flush above has
    // already written what came before it, so the order of the output is kept.
    if (text.size() > kExportBufferSize - 1) {
      file_.Write(text.data(), static_cast<int64_t>(text.size()));
      return;
    }
    buffer_.append(text);
  }
  // Nothing flushes on destruction, so whoever fills the output must call this last or lose the
  // end of the text.
  void Flush() {
    if (!buffer_.empty()) file_.Write(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    buffer_.clear();
  }

 private:
  TFileStream file_;
  std::string buffer_;
};

// Doubles each quote inside the text, so a"b becomes "a""b". An empty string gives two quotes,
// which keeps it apart from the bare nothing written for a field without a value.
std::string Quoted(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '"') result += '"';
    result += c;
  }
  return result + '"';
}

}  // namespace

// The buffer first receives the stored value and is then converted in place to text, so it must be
// large enough for both forms. A BLOB yields an empty text, which keeps its column in the line.
std::string TDataCursor::ExportValueText(const TFieldDefinition& Field, const uint8_t* Record,
                                         const TTextTransferFormat& Format) const {
  if (Field.DataType == kTypeBlob) return {};
  // Every non-BLOB value's text of at most 512 characters, and the whole stored value, fit.
  std::vector<char> buffer(
      std::max<size_t>(static_cast<size_t>(Field.DataSize), kConversionBufferSize) + 1, 0);
  if (GetField(Field.FieldNum, Record, buffer.data())) return {};
  bool converted = true;
  switch (Field.DataType) {
    case kTypeFloat:
    case kTypeBcd:
      converted = NumberValueToExportText(buffer.data(), buffer.size(), Field.DataType,
                                          Format.DecSeparator);
      break;
    case kTypeDate:
    case kTypeTime:
    case kTypeTimeStamp:
      converted = DateTimeValueToExportText(buffer.data(), buffer.size(), Field.DataType,
                                            Format.DateFormat, Format.TimeFormat);
      break;
    default:
      converted = ConvertValue(Field.DataType, Field.DataSize, Field.DataDecimals, kTypeString,
                               kConversionBufferSize, 0,
                               reinterpret_cast<uint8_t*>(buffer.data()));
  }
  if (!converted)
    RaiseCursorError(QDB_EXPORTERROR,
                     {.FieldName = Field.FieldName, .Message = "Error exporting data value"});
  // Guarantees an end for the text view below, which runs to the first zero byte.
  buffer.back() = '\0';
  std::string_view text(buffer.data());
  return Field.DataType == kTypeString ? Quoted(text) : std::string(text);
}

int32_t TDataCursor::ExportTable(const std::string& ExportToFile,
                                 const TTextFieldList& FieldDefinitions,
                                 const TTextTransferFormat& Format) {
  return TableWork().ExportTable(ExportToFile, FieldDefinitions, Format);
}

int32_t TDataCursor::LocalExportTable(const std::string& ExportToFile,
                                      const TTextFieldList& FieldDefinitions,
                                      const TTextTransferFormat& Format) {
  // Checked before the output is made, so a call without fields leaves no file behind.
  if (FieldDefinitions.empty())
    RaiseCursorError(QDB_EXPORTERROR, {.Message = "No fields specified for export data"});
  TExportOutput output(ExportToFile);
  const std::string delimiter(1, Format.Delimiter);
  // A null entry in the list still takes its column: with a comma as delimiter, a null second
  // field of three gives a,,c. The delimiter goes between columns only, and the last one is
  // followed by the line end.
  auto addLine = [&](auto&& textOf) {
    for (size_t i = 0; i < FieldDefinitions.size(); ++i) {
      output.Add(FieldDefinitions[i] ? textOf(*FieldDefinitions[i]) : std::string());
      output.Add(i + 1 < FieldDefinitions.size() ? std::string_view(delimiter) : "\r\n");
    }
  };
  SetToBegin();
  if (Format.Headers) addLine([](const TFieldDefinition& field) { return field.FieldName; });
  std::vector<uint8_t> record(RecordSize(), 0);
  // Counted once before the loop, so it serves progress only; the loop itself ends when
  // GetNextRecord stops returning QDB_NONE.
  const int32_t total = RecordCount();
  TProgressSteps progress(DataSession().Progress());
  int32_t written = 0;
  try {
    while (GetNextRecord(record.data()) == QDB_NONE) {
      addLine([&](const TFieldDefinition& field) {
        return ExportValueText(field, record.data(), Format);
      });
      ++written;
      if (total > 0) {
        // The product is taken in 64 bits, since written * 100 would overflow 32 bits from
        // 21,474,837 records on. 50 of 200 records give 25, and the cap holds if more records turn
        // up than were counted.
        const auto percent = static_cast<uint16_t>(
            std::min<int64_t>(100, static_cast<int64_t>(written) * 100 / total));
        if (progress.Due(percent)) {
        progress.Reported(percent);
        DoProgress(percent);
      }
      }
    }
  } catch (...) {
    // The lines gathered so far reach the file.
    output.Flush();
    throw;
  }
  // Covers an empty table, where the loop reports nothing, and a count that was never reached.
  if (progress.Last() != 100) DoProgress(100);
  output.Flush();
  return written;
}

}  // namespace qdb
