// The full-text index (index slot 31): one key per distinct word of each indexed string and memo
// field of each record, kept in step with the record writer's appends, changes and deletions.
//
// A word key is 68 bytes: presence 1, the field's number (2 bytes, big-endian), the word upper-
// cased in the table's locale and zero-padded to 61 bytes (a word of 61 characters has no
// terminator), and the record ID (4 bytes, sign bit flipped). Stop words get no key. A key is
// inserted only when it is absent and deleted only when it is present, so that a word never has
// two keys for one record and field.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/base/locale_string_list.h"
#include "engine/base/sortable_keys.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/index_definition.h"

namespace qdb {

namespace {

constexpr size_t kWordStart = 3;
constexpr size_t kWordLength = 61;
// Byte 0 holds the presence mark and bytes 1 and 2 the field number, so the word fills bytes 3 to
// 63 and the record ID begins at 3 + 61 = 64.
constexpr size_t kRecordIDStart = kWordStart + kWordLength;

bool IsTextual(const TFieldDefinition& field) {
  return field.DataType == kTypeString ||
         (field.DataType == kTypeBlob && field.SubType == kSubTypeMemo);
}

// The view borrows the buffer's bytes and ends with them: use it before the buffer is changed or
// released.
std::string_view BufferText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// ---- fields and words ----

std::vector<const TFieldDefinition*> TDataCursor::TextIndexFields() const {
  std::vector<const TFieldDefinition*> fields;
  // The result follows the order of KeyFields and is empty when the table has no text index, which
  // the append and update steps use as their test for one. The pointers refer to the cursor's own
  // definitions and are not owned by the caller.
  const TIndexDefinition* definition = GetIndexDefinition(kTextIndexSlot);
  if (!definition) return fields;
  for (uint16_t number : definition->KeyFields) {
    // A zero ends the field list early: numbers 4, 7, 0 give fields 4 and 7 and nothing after
    // them.
    if (number == 0) break;
    for (const TFieldDefinition& field : PhysicalFields())
      if (field.FieldNum == number && IsTextual(field)) fields.push_back(&field);
  }
  return fields;
}

bool TDataCursor::IsTextIndexField(uint16_t FieldNum) const {
  const TIndexDefinition* definition = GetIndexDefinition(kTextIndexSlot);
  // Zero is refused here because in KeyFields it is the end mark and not a field. Unlike
  // TextIndexFields, this test goes by the number alone and does not look at the field's type.
  if (!definition || FieldNum == 0) return false;
  for (uint16_t number : definition->KeyFields) {
    if (number == 0) break;
    if (number == FieldNum) return true;
  }
  return false;
}

// The locale is set before the first Add, so that the stop words are ordered and later looked up
// by the same rules as the word lists they are matched against.
void TDataCursor::TextStopWordList(TLocaleStringList& List) {
  List.Clear();
  List.SetLocaleID(FLocaleID);
  for (const std::string& word : TextStopWords()) List.Add(word);
}

void TDataCursor::BuildTextWordList(const std::string& FieldName, std::string_view Text,
                                    const TWordListOptions& Options, TLocaleStringList& List) {
  // Keep this call ahead of the split, which reads FTextSpaceChars and FTextIncludeChars. The text
  // is passed with its length because a view need not end in a terminator.
  GetTextIndexParams();
  List.SetLocaleID(FLocaleID);
  DataSession().DataEngine()->BuildWordList(FTableName, FieldName, Text.data(),
                                            static_cast<int32_t>(Text.size()), List,
                                            FTextSpaceChars, FTextIncludeChars, Options);
}

void TDataCursor::ValueWords(const std::string& FieldName, std::string_view Text,
                             const TWordListOptions& Options, TLocaleStringList& List) {
  // The filtered text needs a named local: BuildTextWordList receives only a view of it.
  const std::string filtered =
      DataSession().DataEngine()->TextIndexFilter(FTableName, FieldName, std::string(Text));
  BuildTextWordList(FieldName, filtered, Options, List);
}

std::string_view TDataCursor::StringFieldText(const TFieldDefinition& Field,
                                              const uint8_t* Record) {
  // A field without a value reads as empty text. Otherwise the text starts one byte past the
  // field's offset, and strnlen stops at the field's size when the value fills it without a
  // terminator.
  if (GetFieldValue(Field, Record, nullptr)) return {};
  const auto* text = reinterpret_cast<const char*>(Record + Field.Offset + 1);
  return {text, strnlen(text, Field.DataSize)};
}

std::string TDataCursor::StoredMemoText(const TFieldDefinition& Field, const uint8_t* Record) {
  // Opening and releasing the memo take a writable record, so both work on this one copy and the
  // caller's record stays untouched.
  std::vector<uint8_t> copy(Record, Record + FRecordSize);
  TCursorReadOperation read(*this);
  TBlobBuffer& buffer = OpenBlobField(Field, copy.data(), bmReadWrite,
                                      {.UsePhysicalFields = true, .SystemBlob = true});
  // The text is copied out before the buffer is released, since a view into it could not outlive
  // that call.
  std::string text(BufferText(buffer.Buffer()));
  ReleaseBlobUse(buffer, Field, copy.data());
  read.Close();
  return text;
}

std::vector<TBlobBuffer*> TDataCursor::TextFieldBuffers(const TFieldDefinition& Field) const {
  std::vector<TBlobBuffer*> buffers;
  for (TBlobBuffer* buffer : BlobBuffers()) {
    const TFieldDefinition& own = *buffer->FieldDefinition();
    // A result set numbers its fields on its own, so its buffers are matched by the number of the
    // field they came from. Buffers that are not dirty are passed over: an unchanged memo needs no
    // key work.
    const uint16_t number = FResultSet ? own.OriginFieldNum : own.FieldNum;
    if (buffer->IsDirty() && number == Field.FieldNum) buffers.push_back(buffer);
  }
  return buffers;
}

// ---- keys ----

void TDataCursor::BuildWordKey(const TFieldDefinition& Field, const std::string& Word,
                               int32_t RecordID, uint8_t* Key) const {
  // Callers reuse one key buffer for word after word. Without the clearing, CAR written after
  // ENGINE would leave CARINE in the key.
  std::memset(Key, 0, kTextIndexKeySize);
  Key[0] = 1;
  // Words a restructuring copy adds are numbered by the field's place in the new structure.
  WordToKey(FAlteringStructure ? Field.FieldPos : Field.FieldNum, Key + 1);
  // The cut to 61 bytes comes after upper-casing, which may change the length, and keeps a long
  // word from running into the record ID.
  const std::string upper = LocaleUpperCase(FLocaleID, Word);
  std::memcpy(Key + kWordStart, upper.data(), std::min(upper.size(), kWordLength));
  IntegerToKey(RecordID, Key + kRecordIDStart);
}

int32_t TDataCursor::InsertWordKeys(const TFieldDefinition& Field, const TLocaleStringList& Words,
                                    const TLocaleStringList& StopWords, int32_t RecordID,
                                    int32_t RecordNumber) {
  // The caller must have made the text index current, as KeyExists and InsertKey are not told
  // which index to use. The count is of keys written: for "the cat sat", with "the" a stop word
  // and the key of "cat" already present, it is 1.
  TKeyBuffer key{};
  int32_t changed = 0;
  for (int i = 0; i < Words.Count(); ++i) {
    if (StopWords.IndexOf(Words.Strings(i)) >= 0) continue;
    BuildWordKey(Field, Words.Strings(i), RecordID, key.data());
    if (KeyExists(key.data())) continue;
    InsertKey(key.data(), RecordNumber);
    ++changed;
  }
  return changed;
}

int32_t TDataCursor::DeleteWordKeys(const TFieldDefinition& Field, const TLocaleStringList& Words,
                                    int32_t RecordID) {
  // Stop words are not looked up here. They normally have no key and fall out at KeyExists, and a
  // word that became a stop word after its key was written still loses that key.
  TKeyBuffer key{};
  int32_t changed = 0;
  for (int i = 0; i < Words.Count(); ++i) {
    BuildWordKey(Field, Words.Strings(i), RecordID, key.data());
    if (!KeyExists(key.data())) continue;
    DeleteKey(key.data());
    ++changed;
  }
  return changed;
}

// ---- the record writer's steps ----

void TDataCursor::VisitIndexedTexts(const uint8_t* Record, TMemoSource Source,
                                    const TIndexedTextVisit& Visit) {
  // Strings are read from the record image whatever the source. Memos come from the table only for
  // Stored; for the other sources they come from the dirty buffers, so an untouched memo is not
  // visited.
  for (const TFieldDefinition* field : TextIndexFields()) {
    if (field->DataType == kTypeString || Source == TMemoSource::Stored) {
      // For a stored memo the visitor gets a view of a temporary string that dies when Visit
      // returns, so a visitor must not keep the text.
      if (GetFieldValue(*field, Record, nullptr)) continue;
      if (field->DataType == kTypeString)
        Visit(*field, StringFieldText(*field, Record));
      else
        Visit(*field, StoredMemoText(*field, Record));
      continue;
    }
    for (TBlobBuffer* buffer : TextFieldBuffers(*field))
      Visit(*field,
            BufferText(Source == TMemoSource::Old ? buffer->OldBuffer() : buffer->Buffer()));
  }
}

void TDataCursor::InsertIndexedWords(const uint8_t* Record, TMemoSource Source) {
  // Every append comes here: a table without a text index must not pay for the stop-word list,
  // a locale-sorted build that costs more than the rest of the append.
  if (TextIndexFields().empty()) return;
  // Constructed while the caller's index is still current, so it has to stand before
  // SetCurrentIndex.
  TIndexPosRestore restore(*this);
  SetCurrentIndex(kTextIndexSlot);
  TLocaleStringList stopWords;
  TextStopWordList(stopWords);
  TLocaleStringList words;
  VisitIndexedTexts(Record, Source, [&](const TFieldDefinition& field, std::string_view text) {
    ValueWords(field.FieldName, text, {}, words);
    InsertWordKeys(field, words, stopWords, GetRecordID(Record), GetRecordNo(Record));
  });
}

void TDataCursor::AddTextIndexWords(const uint8_t* Record) {
  InsertIndexedWords(Record, TMemoSource::Changed);
}

// Returns whether a key was written or removed. Changing "red fox" to "red dog" under one record
// ID leaves the key of "red" alone, deletes "fox" and inserts "dog", which makes two changes.
bool TDataCursor::UpdateTextIndexWords(const uint8_t* NewRecord, const uint8_t* OldRecord) {
  TIndexPosRestore restore(*this);
  SetCurrentIndex(kTextIndexSlot);
  const std::vector<const TFieldDefinition*> fields = TextIndexFields();
  if (fields.empty()) return false;
  TLocaleStringList stopWords;
  TextStopWordList(stopWords);
  const int32_t newID = GetRecordID(NewRecord);
  const int32_t oldID = GetRecordID(OldRecord);
  // A record image written in its slot may carry no number; the record as read does.
  const int32_t number =
      GetRecordNo(NewRecord) > 0 ? GetRecordNo(NewRecord) : GetRecordNo(OldRecord);
  int32_t changed = 0;
  TLocaleStringList oldWords;
  TLocaleStringList newWords;
  auto update = [&](const TFieldDefinition& field, std::string_view oldText,
                    std::string_view newText) {
    ValueWords(field.FieldName, oldText, {}, oldWords);
    ValueWords(field.FieldName, newText, {}, newWords);
    // Words in both texts can keep their keys only while the record ID is the same. Under a new ID
    // every old key is stale, so nothing is cancelled out.
    if (oldID == newID) {
      // Runs from the end because Delete(i) moves the later entries down.
      for (int i = oldWords.Count() - 1; i >= 0; --i) {
        const int j = newWords.IndexOf(oldWords.Strings(i));
        // The list may treat two words of different byte length as equal; their keys can differ,
        // so such a pair is not cancelled.
        if (j < 0 || newWords.Strings(j).size() != oldWords.Strings(i).size()) continue;
        newWords.Delete(j);
        oldWords.Delete(i);
      }
    }
    // Deletion must come first. If an old and a new word share their first 61 bytes, they share a
    // key: inserting first would find it present and skip it, and the deletion would then remove
    // it.
    changed += DeleteWordKeys(field, oldWords, oldID);
    changed += InsertWordKeys(field, newWords, stopWords, newID, number);
  };
  for (const TFieldDefinition* field : fields) {
    if (field->DataType == kTypeString) {
      // With a value on one side only, the other side reads as empty text, and all words of the
      // value are deleted or inserted.
      if (GetFieldValue(*field, OldRecord, nullptr) && GetFieldValue(*field, NewRecord, nullptr))
        continue;
      update(*field, StringFieldText(*field, OldRecord), StringFieldText(*field, NewRecord));
      continue;
    }
    for (TBlobBuffer* buffer : TextFieldBuffers(*field))
      update(*field, BufferText(buffer->OldBuffer()), BufferText(buffer->Buffer()));
  }
  return changed > 0;
}

void TDataCursor::DeleteTextIndexWords(const uint8_t* Record) {
  TIndexPosRestore restore(*this);
  SetCurrentIndex(kTextIndexSlot);
  TLocaleStringList words;
  // Old makes the memo words come from the text before the change, which is what the existing keys
  // were built from.
  VisitIndexedTexts(Record, TMemoSource::Old,
                    [&](const TFieldDefinition& field, std::string_view text) {
                      ValueWords(field.FieldName, text, {}, words);
                      DeleteWordKeys(field, words, GetRecordID(Record));
                    });
}

// ---- table maintenance ----

void TDataCursor::RebuildTextIndexWords(const uint8_t* Record) {
  // Stored reads memos from the table, since this pass does not rely on dirty buffers being there.
  InsertIndexedWords(Record, TMemoSource::Stored);
}

bool TDataCursor::VerifyTextIndexWords(const uint8_t* Record) {
  // The caller's index is not restored here: the text index stays current on return.
  SetCurrentIndex(kTextIndexSlot);
  TLocaleStringList stopWords;
  TextStopWordList(stopWords);
  TLocaleStringList words;
  TKeyBuffer key{};
  bool found = true;
  VisitIndexedTexts(Record, TMemoSource::Stored,
                    [&](const TFieldDefinition& field, std::string_view text) {
                      ValueWords(field.FieldName, text, {}, words);
                      // Once a key is missing, found stays false and the remaining fields are
                      // split but not checked. The test runs from words to keys only, so a surplus
                      // key does not make it fail.
                      for (int i = 0; found && i < words.Count(); ++i) {
                        if (stopWords.IndexOf(words.Strings(i)) >= 0) continue;
                        BuildWordKey(field, words.Strings(i), GetRecordID(Record), key.data());
                        found = VerifyKey(key.data(), GetRecordNo(Record));
                      }
                    });
  return found;
}

}  // namespace qdb
