// TQDBDataSet: delimited-text import and export and table streams on a cursor, and the data-loss
// callback of the dataset's events (qdb_dataset_events.h).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_dataset.h"
#include "components/qdb_dataset_events.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text_transfer.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace qdb {

void dataset_events::DataLost(void* clientData, TDataLossCause cause,
                              const std::string& contextInfo, bool& continueOn,
                              bool& stopAsking) {
  auto& dataset = *static_cast<TQDBDataSet*>(clientData);
  // Without a handler both flags keep the values the engine passed in.
  if (dataset.OnDataLost)
    dataset.OnDataLost(&dataset, cause, FromEngineText(contextInfo), continueOn, stopAsking);
}

namespace {

// The columns a text file can have: as many as a table has fields.
constexpr int kMaxTransferFields = 1024;

// 1024 columns pass, 1025 raise an error.
void CheckTransferCount(int count, const TQDBDataSet& dataset) {
  if (count > kMaxTransferFields) DatabaseError(msg::kTooManyTransferFields, &dataset);
}

// Copies of every field definition of the cursor, in field order.
TTextFieldList AllFields(const TDataCursor& cursor, const TQDBDataSet& dataset) {
  CheckTransferCount(cursor.FieldCount(), dataset);
  TTextFieldList fields;
  // Engine field numbers start at 1, so the last one equals the field count.
  for (uint16_t number = 1; number <= cursor.FieldCount(); ++number)
    fields.push_back(std::make_unique<TFieldDefinition>(cursor.GetFieldDefinition(number)));
  return fields;
}

// The date and time formats are converted to the engine's code page like other texts, while the
// delimiter and decimal separator are passed on as single characters.
TTextTransferFormat TransferFormat(char delimiter, bool headers, const std::string& dateFormat,
                                   const std::string& timeFormat, char decSeparator,
                                   bool sendProgress) {
  TTextTransferFormat format;
  format.Delimiter = delimiter;
  format.DateFormat = ToEngineText(dateFormat);
  format.TimeFormat = ToEngineText(timeFormat);
  format.DecSeparator = decSeparator;
  format.Headers = headers;
  format.SendProgress = sendProgress;
  return format;
}

}  // namespace

// A null list stands for all fields and passes here; `AllFields` checks that case against the
// cursor's own count.
void TQDBDataSet::CheckTransferFields(const TStringList* fields) const {
  if (fields != nullptr) CheckTransferCount(fields->Count(), *this);
}

// Builds the column list, imports with the progress event attached, then brings an open dataset
// back in step with its cursor. The cursor is passed in and need not be the dataset's own.
void TQDBDataSet::ImportFromText(TDataCursor& cursor, const std::string& fileToImport,
                                 char delimiter, bool readHeaders,
                                 const TStringList* fieldsToImport, const std::string& dateFormat,
                                 const std::string& timeFormat, char decSeparator) {
  if (Active()) CheckBrowseMode();
  TEngineCall::Run([&] {
    // Under a header line the engine takes the columns from the file.
    TTextFieldList fields;
    // There are three cases: with a header line the list stays empty and `fieldsToImport` is not
    // used; without one, a null list means every field in table order, and a given list names the
    // file's columns from left to right.
    if (!readHeaders && fieldsToImport == nullptr) {
      fields = AllFields(cursor, *this);
    } else if (!readHeaders) {
      CheckTransferFields(fieldsToImport);
      for (int i = 0; i < fieldsToImport->Count(); ++i) {
        const std::string name = ToEngineText(fieldsToImport->Strings(i));
        // A name the table lacks becomes a null entry instead of being left out, so later columns
        // keep their places: for ID, Junk, Name, where Junk is unknown, the list is ID, null,
        // Name.
        fields.push_back(cursor.FieldExists(name) ? std::make_unique<TFieldDefinition>(
                                                        cursor.GetFieldDefinitionByName(name))
                                                  : nullptr);
      }
    }
    const TTextTransferFormat format =
        TransferFormat(delimiter, readHeaders, dateFormat, timeFormat, decSeparator,
                       static_cast<bool>(OnImportProgress));
    const std::string file = ToEnginePath(fileToImport);
    // Lives inside the lambda, so the callback is off the cursor before control leaves it, also
    // when `ImportTable` throws.
    TCursorEvents events(cursor, *this);
    events.Progress<&TQDBDataSet::OnImportProgress>();
    cursor.ImportTable(file, fields, format);
  });
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
    // The import can have changed the rows on view, so the record buffers are read again;
    // `ExportToText` changes no rows and leaves this step out.
    Resync({});
  }
}

void TQDBDataSet::ExportToText(TDataCursor& cursor, const std::string& exportToFile,
                               char delimiter, bool writeHeaders,
                               const TStringList* fieldsToExport, const std::string& dateFormat,
                               const std::string& timeFormat, char decSeparator) {
  if (Active()) CheckBrowseMode();
  TEngineCall::Run([&] {
    TTextFieldList fields;
    if (fieldsToExport == nullptr) {
      fields = AllFields(cursor, *this);
    } else {
      // The columns follow the order of the given list. Unlike the import, names are not tested
      // with `FieldExists` first, and no null placeholders are made.
      CheckTransferFields(fieldsToExport);
      for (int i = 0; i < fieldsToExport->Count(); ++i)
        fields.push_back(std::make_unique<TFieldDefinition>(
            cursor.GetFieldDefinitionByName(ToEngineText(fieldsToExport->Strings(i)))));
    }
    const TTextTransferFormat format =
        TransferFormat(delimiter, writeHeaders, dateFormat, timeFormat, decSeparator,
                       static_cast<bool>(OnExportProgress));
    const std::string file = ToEnginePath(exportToFile);
    TCursorEvents events(cursor, *this);
    events.Progress<&TQDBDataSet::OnExportProgress>();
    cursor.ExportTable(file, fields, format);
  });
  // The export walked the cursor; the framework puts it back on its record.
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
  }
}

void TQDBDataSet::LoadCursorFromStream(TDataCursor& cursor, TStream& sourceStream) {
  if (Active()) CheckBrowseMode();
  // The whole stream is loaded, whatever position the caller left it at. Reading finishes before
  // the cursor is touched, so a stream that fails to read leaves the table as it was.
  sourceStream.SetPosition(0);
  const std::vector<uint8_t> block = sourceStream.ReadAll();
  TEngineCall::Run([&] {
    TCursorEvents events(cursor, *this);
    events.Progress<&TQDBDataSet::OnLoadFromStreamProgress>();
    cursor.LoadFromStream(block, TDataCursor::TStreamMode::Records);
  });
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  }
}

void TQDBDataSet::SaveCursorToStream(TDataCursor& cursor, TStream& destStream) {
  if (Active()) CheckBrowseMode();
  // The block is completed in memory before `destStream` is touched, so a failed save leaves the
  // stream's old content in place.
  const std::vector<uint8_t> block = TEngineCall::Run([&] {
    TCursorEvents events(cursor, *this);
    events.Progress<&TQDBDataSet::OnSaveToStreamProgress>();
    return cursor.SaveToStream(TDataCursor::TStreamMode::Records);
  });
  // Emptied first, so that a longer old content leaves no tail behind the new block.
  destStream.SetSize(0);
  destStream.SetPosition(0);
  destStream.WriteBytes(block);
  // Saving walked the cursor from its start.
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
  }
}

}  // namespace qdb
