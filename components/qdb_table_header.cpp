// TQDBTable: the table's header information and full-text index settings.
#include <string>

#include "components/engine_text.h"
#include "components/qdb_table.h"
#include "components/table_structure.h"
#include "engine/base/char_classes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/index_header.h"

namespace qdb {

namespace {

// The members of a character set as UTF-8 text, in code order.
std::string CharSetText(const TCharSet& set) {
  // The engine hands the set over in its own text encoding, so the joined characters are converted
  // once, as a whole.
  return FromEngineText(CharSetToStr(set));
}

}  // namespace

// WithHeaderCursor runs the lambda before it returns, so the local captured by reference is filled
// by the time it is handed back. On a closed table the cursor is made but not opened; the getters
// down to LastAutoIncValue share this pattern.
std::string TQDBTable::VersionNum() {
  std::string version;
  WithHeaderCursor([&](TDataCursor& cursor) { version = cursor.VersionNum(); });
  return version;
}

uint16_t TQDBTable::UserMajorVersion() {
  uint16_t value = 0;
  WithHeaderCursor([&](TDataCursor& cursor) { value = cursor.UserMajorVersion(); });
  return value;
}

uint16_t TQDBTable::UserMinorVersion() {
  uint16_t value = 0;
  WithHeaderCursor([&](TDataCursor& cursor) { value = cursor.UserMinorVersion(); });
  return value;
}

int32_t TQDBTable::LocaleID() {
  int32_t value = 0;
  WithHeaderCursor([&](TDataCursor& cursor) { value = cursor.LocaleID(); });
  return value;
}

bool TQDBTable::Encrypted() {
  bool value = false;
  WithHeaderCursor([&](TDataCursor& cursor) { value = cursor.Encrypted(); });
  return value;
}

// Engine text is converted back to UTF-8, the reverse of the ToEngineText that CreateTable and
// AlterTable apply to the same setting.
std::string TQDBTable::Password() {
  std::string value;
  WithHeaderCursor([&](TDataCursor& cursor) { value = FromEngineText(cursor.Password()); });
  return value;
}

std::string TQDBTable::Description() {
  std::string value;
  WithHeaderCursor([&](TDataCursor& cursor) { value = FromEngineText(cursor.Description()); });
  return value;
}

TDateTime TQDBTable::LastUpdated() {
  TDateTime value = 0;
  WithHeaderCursor([&](TDataCursor& cursor) { value = cursor.LastUpdated(); });
  return value;
}

int32_t TQDBTable::IndexPageSize() {
  int32_t value = 0;
  WithHeaderCursor([&](TDataCursor& cursor) { value = cursor.IndexPageSize(); });
  return value;
}

int32_t TQDBTable::BlobBlockSize() {
  int32_t value = 0;
  WithHeaderCursor([&](TDataCursor& cursor) { value = cursor.BlobBlockSize(); });
  return value;
}

int32_t TQDBTable::LastAutoIncValue() {
  int32_t value = 0;
  WithHeaderCursor([&](TDataCursor& cursor) { value = cursor.LastAutoIncID(); });
  return value;
}

// Index definitions need an opened cursor, hence WithTableCursor instead of WithHeaderCursor.
std::string TQDBTable::TextIndexFields() {
  std::string fields;
  WithTableCursor([&](TDataCursor& cursor) {
    // A null definition means there is no full-text index, and the answer stays an empty string.
    if (const TIndexDefinition* text = cursor.GetIndexDefinition(kTextIndexSlot))
      fields = KeyFieldNames(cursor, *text);
  });
  return fields;
}

// The new list is built aside and replaces the member only after the read has succeeded. If the
// read raises, the former list, and references to it, stay valid.
const TStringList& TQDBTable::TextIndexStopWords() {
  auto words = std::make_unique<TStringList>();
  WithTableCursor([&](TDataCursor& cursor) {
    // Must come before the stop words are read from the cursor; the two character set readers
    // below keep the same order.
    cursor.GetTextIndexParams();
    for (const std::string& word : cursor.TextStopWords()) words->Add(FromEngineText(word));
  });
  textIndexStopWords_ = std::move(words);
  return *textIndexStopWords_;
}

// The set is turned into text while the cursor still exists, because a cursor made for a closed
// table is freed when WithTableCursor ends.
std::string TQDBTable::TextIndexSpaceChars() {
  std::string chars;
  WithTableCursor([&](TDataCursor& cursor) {
    cursor.GetTextIndexParams();
    chars = CharSetText(cursor.TextSpaceChars());
  });
  return chars;
}

std::string TQDBTable::TextIndexIncludeChars() {
  std::string chars;
  WithTableCursor([&](TDataCursor& cursor) {
    cursor.GetTextIndexParams();
    chars = CharSetText(cursor.TextIncludeChars());
  });
  return chars;
}

}  // namespace qdb
