// TDataCursor::ImportTable: records appended from the lines of a delimited text file.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/progress_steps.h"
#include "engine/base/value_text_conversion.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_work.h"
#include "engine/expr/import_parser.h"
#include "engine/expr/value_conversion.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/file_stream.h"

namespace qdb {

namespace {

constexpr size_t kImportBufferSize = 65536;
constexpr size_t kMaxValueText = 512;

// The file's text in a buffer of 64 KB and a terminating zero. A line is never cut: the unfinished
// rest of the buffer moves to its front before the buffer is filled up again.
class TImportText {
 public:
  // size_ is initialised from file_, so file_ must stay declared before it.
  explicit TImportText(const std::string& fileName)
      : file_(fileName, TFileMode::fmOpenRead), size_(file_.Size()), buffer_(kImportBufferSize + 1) {}

  int64_t FileSize() const { return size_; }
  int64_t BytesRead() const { return read_; }
  // Tells that the file has been read, not that the text has been used up: unparsed lines may
  // still be in the buffer.
  bool AtEnd() const { return read_ >= size_; }
  const char* Text() const { return buffer_.data(); }

  // Keeps the text from Keep on at the front and fills the buffer up behind it.
  void Refill(size_t keep) {
    // With 65,536 bytes held and keep at 65,000, the last 536 move to the front and up to 65,000
    // new ones are read in behind them. The two ranges can overlap, hence memmove.
    const size_t rest = length_ - std::min(keep, length_);
    std::memmove(buffer_.data(), buffer_.data() + keep, rest);
    length_ = rest;
    const int64_t got = file_.Read(buffer_.data() + length_,
                                   static_cast<int64_t>(kImportBufferSize - length_));
    if (got <= 0) {
      read_ = size_;  // a file shorter than its size: nothing more comes
    } else {
      read_ += got;
      length_ += static_cast<size_t>(got);
    }
    // length_ can reach 65,536, which is the index of the extra byte the buffer was given for this
    // zero.
    buffer_[length_] = '\0';
  }

  // Whether the text from Pos on holds a line end.
  bool HasLineEnd(size_t pos) const {
    // A carriage return that is the buffer's last byte does not count as a line end, so the caller
    // refills and gets the line feed with it.
    const std::string_view rest(buffer_.data() + std::min(pos, length_), length_ - std::min(pos, length_));
    return rest.find("\r\n") != std::string_view::npos;
  }

 private:
  TFileStream file_;
  int64_t size_;
  int64_t read_ = 0;
  size_t length_ = 0;
  std::vector<char> buffer_;
};

}  // namespace

int32_t TDataCursor::ImportTable(const std::string& FileToImport,
                                 TTextFieldList& FieldDefinitions,
                                 const TTextTransferFormat& Format) {
  return TableWork().ImportTable(FileToImport, FieldDefinitions, Format);
}

int32_t TDataCursor::LocalImportTable(const std::string& FileToImport,
                                      TTextFieldList& FieldDefinitions,
                                      const TTextTransferFormat& Format) {
  // The first line supplies the field names only when the caller gave no list; with a list, it is
  // read as data.
  const bool readHeaders = Format.Headers && FieldDefinitions.empty();
  int32_t appended = 0;
  try {
    TImportText text(FileToImport);
    std::vector<uint8_t> record(RecordSize(), 0);
    InitRecord(record.data());
    TImportParser parser(this);
    parser.FieldDelimiter = Format.Delimiter;
    parser.ErrorCode = QDB_IMPORTERROR;
    parser.ErrorDBName = ProperDataDirectoryName();
    parser.ErrorTableName = ProperTableName();
    parser.ErrorContext = "import data";
    if (FieldDefinitions.empty() && !readHeaders)
      RaiseCursorError(QDB_IMPORTERROR, {.Message = "No fields specified"});
    text.Refill(0);
    parser.SetExpression(text.Text());
    TProgressSteps progress(DataSession().Progress());
    // Progress follows the bytes loaded, not the lines appended: a 100,000-byte file stands at 65
    // percent once its first 65,536 bytes are in. An empty file returns early, which avoids
    // dividing by zero.
    auto report = [&] {
      if (text.FileSize() <= 0) return;
      const auto percent = static_cast<uint16_t>(
          std::min<int64_t>(100, text.BytesRead() * 100 / text.FileSize()));
      if (progress.Due(percent)) {
        progress.Reported(percent);
        DoProgress(percent);
      }
    };
    report();

    int32_t lines = 0;          // lines ended so far
    size_t lineStart = 0;       // the tokenizer's line start in the buffer
    size_t column = 0;
    bool lineHasValues = false;
    // Must run before lines is raised, since it knows the header line by lines being 0. A blank
    // line appends nothing. The record is initialised again each time, so no value carries over
    // into the next line's record.
    auto endLine = [&] {
      const bool header = readHeaders && lines == 0;
      if (header && FieldDefinitions.empty())
        parser.InvalidError("No fields specified");
      if (!header && lineHasValues) {
        AppendRecord(record.data(), {.RefreshFilter = false,
                                     .SetRecordHash = true,
                                     .SkipKeyChecks = false,
                                     .SkipAutoInc = false,
                                     .CopyRecordNo = false});
        ++appended;
      }
      InitRecord(record.data());
      column = 0;
      lineHasValues = false;
    };
    std::vector<char> value(kConversionBufferSize + 1);
    for (;;) {
      const char token = parser.NextToken();
      if (token == '\r') {
        // Taken before the next token moves the parser's column, which counts from 1. For ab,cd at
        // the start of the buffer the carriage return is in column 6, so crPos is 5 and the next
        // line starts at 7.
        const size_t crPos = lineStart + static_cast<size_t>(parser.CurColumn()) - 1;
        if (parser.NextToken() != '\n') parser.ExpectedTokenError('\n');
        parser.IncLine();
        endLine();
        ++lines;
        lineStart = crPos + 2;
        // Refills only when no complete line is left and the file has more, so each line is parsed
        // from one unbroken piece of text. The kept line then starts at 0, and the parser is set
        // to the text anew.
        if (!text.AtEnd() && !text.HasLineEnd(lineStart)) {
          text.Refill(lineStart);
          lineStart = 0;
          parser.SetExpression(text.Text());
          // Line numbers of errors go on counting through the refilled text.
          for (int32_t i = 0; i < lines; ++i) parser.IncLine();
          report();
        }
      } else if (token == TImportParser::tkEnd) {
        // The buffer ran out before the file did, as happens with a line longer than the buffer.
        if (!text.AtEnd()) parser.InvalidExpressionError();
        // A last line without a line end is still appended. A file holding nothing but an unended
        // header line appends no record.
        if (lineHasValues && !(readHeaders && lines == 0)) endLine();
        break;
      } else if (token == Format.Delimiter) {
        // An empty column leaves its field as InitRecord set it: 1,,3 fills the first and third
        // fields only. A line of delimiters alone still counts as a record.
        ++column;
        lineHasValues = true;
      } else if (token == '\n') {
        parser.ExpectedTokenError('\r');
      } else if (readHeaders && lines == 0) {
        // A name's place in this list is the column by which later lines find their field.
        FieldDefinitions.push_back(
            std::make_unique<TFieldDefinition>(GetFieldDefinitionByName(parser.TokenAsString())));
        lineHasValues = true;
      } else {
        lineHasValues = true;
        // Raised by a value, not by a delimiter: with three fields, 1,2,3, passes and 1,2,3,4
        // fails. Lines with fewer values are accepted.
        if (column >= FieldDefinitions.size()) parser.InvalidError("Invalid number of fields");
        const TFieldDefinition* field = FieldDefinitions[column].get();
        // A null entry skips its column, and the text there is ignored.
        if (!field) continue;
        if (field->DataType == kTypeBlob) {
          // The text of a BLOB column is not imported; the field is put without a value.
          PutField(field->FieldNum, record.data(), nullptr, true, true);
          continue;
        }
        // The work buffer holds the text cut to 512 characters and the field's stored value.
        value.assign(std::max<size_t>(field->DataSize, kConversionBufferSize) + 1, '\0');
        const std::string literal = parser.TokenAsString();
        // The buffer was just filled with zeros, so the copied text is already terminated. The
        // conversion below replaces it in place with the stored value that PutField takes.
        std::memcpy(value.data(), literal.data(), std::min(literal.size(), kMaxValueText));
        bool converted = true;
        switch (field->DataType) {
          case kTypeFloat:
          case kTypeBcd:
            converted = ImportTextToNumberValue(value.data(), value.size(), field->DataType,
                                                field->DataDecimals, Format.DecSeparator);
            break;
          case kTypeDate:
          case kTypeTime:
          case kTypeTimeStamp:
            converted = ImportTextToDateTimeValue(value.data(), value.size(), field->DataType,
                                                  Format.DateFormat, Format.TimeFormat);
            break;
          default:
            converted = ConvertValue(kTypeString, kConversionBufferSize, 0, field->DataType,
                                     field->DataSize, field->DataDecimals,
                                     reinterpret_cast<uint8_t*>(value.data()));
        }
        if (!converted) parser.InvalidExpressionError();
        PutField(field->FieldNum, record.data(), value.data(), true, false);
      }
    }
    if (progress.Last() != 100) DoProgress(100);
  } catch (...) {
    // The definitions came from the file, so the caller's list is handed back empty, as it was
    // given, here and on the normal path.
    if (readHeaders) FieldDefinitions.clear();
    // Records appended before the failure are not taken back here, so the cursor is refreshed on
    // this path too.
    ForceRefresh();
    throw;
  }
  if (readHeaders) FieldDefinitions.clear();
  ForceRefresh();
  return appended;
}

}  // namespace qdb
