// The examination of an index file's header and definitions: CheckHeader refuses a damaged header
// at the first fault, RepairHeader logs every fault and, unless it only verifies, mends what it
// can and drops the indexes it cannot mend.
#include <string>

#include "engine/base/char_classes.h"
#include "engine/base/field_type_rules.h"
#include "engine/base/locale_compare.h"
#include "engine/base/sql_type_text.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/header_findings.h"
#include "engine/storage/index_file.h"
#include "engine/storage/plain_names.h"
#include "engine/storage/table_file_format.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// Returns at most kMaxIndexNameLength characters, so it serves both for the texts and for names
// about to be stored. An empty name passes through, since position 0 is valid in any string.
std::string Cut(const std::string& name) {
  return name.substr(0, kMaxIndexNameLength);
}

// Removes key field k (0-based); the later ones move down and the last becomes 0.
void RemoveKeyField(TIndexDefinition& definition, int k) {
  // Both arrays shift in step so that each field keeps its own descending flag: with fields 3, 9,
  // 5 and k = 1 the list becomes 3, 5, 0.
  for (int i = k; i + 1 < kMaxKeyFields; ++i) {
    definition.KeyFields[i] = definition.KeyFields[i + 1];
    definition.KeyDescendingFields[i] = definition.KeyDescendingFields[i + 1];
  }
  definition.KeyFields[kMaxKeyFields - 1] = 0;
  definition.KeyDescendingFields[kMaxKeyFields - 1] = false;
}

// Tells a hole from the end of the list: in 4, 0, 7 the 0 has a field after it, in 4, 7, 0 and
// nothing but zeros it has none.
bool HasFieldAfter(const TIndexDefinition& definition, int k) {
  for (int i = k + 1; i < kMaxKeyFields; ++i) {
    if (definition.KeyFields[i] != 0) return true;
  }
  return false;
}

// A rejected field adds to neither total, even when a verify leaves it in the definition, so the
// later size and count checks measure the list as a repair would leave it.
struct TKeyWalk {
  int32_t KeySize = 0;  // without the 4 bytes of a non-unique index
  int Entries = 0;
};

// Walks the key fields of a slot up to the end of its list: a hole (0 before a field), a number
// no field has, a BLOB in slots 0 - 30 or, in the full-text slot, a field that is neither a
// string nor a memo are findings; repairing removes the field.
TKeyWalk WalkKeyFields(TIndexDefinition& definition, bool textIndex, TDataFile& dataFile,
                       THeaderFindings& findings) {
  TKeyWalk walk;
  const std::string removed =
      findings.Repairing() ? ", error fixed and field removed from index" : "";
  int k = 0;
  while (k < kMaxKeyFields) {
    const uint16_t number = definition.KeyFields[k];
    if (number == 0) {
      if (!HasFieldAfter(definition, k)) break;
      if (findings.Report([&] {
            return "Invalid field number 0 in index " + Cut(definition.IndexName) + removed;
          })) {
        // After a removal k stays, because the next entry has moved into this position and is
        // still to be examined. When nothing was mended, the ++k below steps over the entry
        // instead, or the loop would not end.
        RemoveKeyField(definition, k);
        continue;
      }
      ++k;
      continue;
    }
    const TFieldDefinition* field = dataFile.GetFieldDefinitionByNumber(number);
    if (field == nullptr) {
      if (findings.Report([&] {
            return "Invalid field number " + std::to_string(number) + " in index " +
                   Cut(definition.IndexName) + removed;
          })) {
        RemoveKeyField(definition, k);
        continue;
      }
      ++k;
      continue;
    }
    // The full-text index takes strings and memos; the others take any field but a BLOB.
    const bool wrongType = textIndex ? field->DataType != kTypeString &&
                                           !(field->DataType == kTypeBlob &&
                                             field->SubType == kSubTypeMemo)
                                     : field->DataType == kTypeBlob;
    if (wrongType) {
      if (findings.Report([&] {
            return "Invalid field type " +
                   DataTypeToSQLStr(field->DataType, field->SubType, field->DataSize,
                                    field->DataDecimals) +
                   " in index " + Cut(definition.IndexName) + removed;
          })) {
        RemoveKeyField(definition, k);
        continue;
      }
      ++k;
      continue;
    }
    // One byte is added per field: GetFieldKeySize results of 4 and 20 give 5 + 21 = 26, with
    // Entries at 2.
    walk.KeySize += GetFieldKeySize(*field) + 1;
    ++walk.Entries;
    ++k;
  }
  return walk;
}

void ExaminePagePointers(const TIndexDefinition& definition, int32_t root, int32_t dataRoot,
                         const TIndexFile& file, THeaderFindings& findings) {
  if (!file.ValidPagePointer(root)) {
    findings.Report([&] {
      return "Invalid root page pointer for index " + Cut(definition.IndexName) + findings.Fixed();
    });
  }
  if (!file.ValidPagePointer(dataRoot)) {
    findings.Report([&] {
      return "Invalid data root page pointer for index " + Cut(definition.IndexName) +
             findings.Fixed();
    });
  }
}

// Has to follow WalkKeyFields: a stored count of 3 with one bad field gives 2 entries, and a
// repair writes 2 back.
void ExamineKeyFieldCount(TIndexDefinition& definition, int entries, THeaderFindings& findings) {
  if (definition.KeyFieldCount == entries) return;
  if (findings.Report([&] {
        return "Invalid key field count of " + std::to_string(definition.KeyFieldCount) +
               " for index " + Cut(definition.IndexName) + findings.Fixed();
      })) {
    definition.KeyFieldCount = static_cast<uint8_t>(entries);
  }
}

// The start character is settled first, then the length, then duplicates, so the name compared
// with the other slots has already had its first two repairs.
void ExamineSecondaryName(TIndexFile& file, uint8_t slot, THeaderFindings& findings) {
  TIndexDefinition& definition = *file.GetIndexDefinition(slot);
  // Trimming and upper-casing serve the test alone; the stored name keeps its form. A blank name
  // gives an empty string, which is caught before upper[0] is read.
  const std::string upper = LocaleUpperCase(0, Trim(definition.IndexName));
  if (upper.empty() || !IsIdentStartChar(static_cast<unsigned char>(upper[0]))) {
    if (findings.Report([&] {
          return "Invalid index name for index " + Cut(definition.IndexName) + findings.Fixed();
        })) {
      // The underscore goes in front before the cut, so a name already at the limit loses its last
      // character instead of growing past it. An empty name becomes "_".
      definition.IndexName = Cut("_" + definition.IndexName);
    }
  }
  if (definition.IndexName.size() > kMaxIndexNameLength) {
    if (findings.Report([&] {
          return "Invalid index name (too long) for index " + Cut(definition.IndexName) +
                 findings.Fixed();
        })) {
      definition.IndexName = Cut(definition.IndexName);
    }
  }
  // Slot 0 is left out, since a valid primary index has an empty name. When slots 1 and 3 share a
  // name, slot 1 is examined first and is the one a repair renames; a verify changes nothing and
  // so reports both.
  for (uint8_t other = 1; other <= file.IndexCount(); ++other) {
    if (other == slot) continue;
    if (!SameNameText(Trim(file.GetIndexDefinition(other)->IndexName),
                      Trim(definition.IndexName))) {
      continue;
    }
    if (findings.Report([&] {
          return "Duplicate index name for index " + Cut(definition.IndexName) + findings.Fixed();
        })) {
      definition.IndexName = Cut("_" + definition.IndexName);
    }
    break;
  }
}

// Runs before WalkKeyFields, so a list that starts with 0 is replaced as a whole even if fields
// follow the 0. Otherwise the fields are kept and just the name and the unique flag are put right.
void ExaminePrimary(TIndexDefinition& definition, THeaderFindings& findings) {
  if (definition.IndexName.empty() && definition.KeyUnique && definition.KeyFields[0] != 0) return;
  if (findings.Report(
          [&] { return std::string("Invalid primary index definition") + findings.Fixed(); })) {
    if (definition.KeyFields[0] == 0) {
      definition = MakeAutoPrimaryIndexDefinition();
    } else {
      definition.IndexName.clear();
      definition.KeyUnique = true;
    }
  }
}

void ExamineKeySize(TIndexDefinition& definition, const TKeyWalk& walk, int32_t bufferSize,
                    THeaderFindings& findings) {
  // A sum of 0 means that no field passed. The last limit ties the key to the page: with a buffer
  // of 3000 bytes a key of 1001 is refused, because three of them would not fit.
  if (walk.KeySize == 0 || walk.KeySize > kMaxKeySize || walk.KeySize > bufferSize / 3) {
    if (findings.Report([&] {
          return "Invalid key size of " + std::to_string(walk.KeySize) + " for index " +
                 Cut(definition.IndexName) +
                 (findings.Repairing() ? ", error fixed and index removed" : "");
        })) {
      // This is just a mark. RepairHeader deletes the index after the examination, so the slots
      // hold still while ExamineIndexHeader loops over them.
      definition.RemoveIndex = true;
    }
    return;
  }
  // Fields that sum to 26 must be stored as 26 for a unique index and as 30 for a non-unique one.
  // KeyUnique has to be settled by now, which ExaminePrimary does for slot 0.
  const int32_t keySize = walk.KeySize + (definition.KeyUnique ? 0 : 4);
  if (definition.KeySize != keySize) {
    if (findings.Report([&] {
          return "Invalid key size of " + std::to_string(definition.KeySize) + " for index " +
                 Cut(definition.IndexName) + findings.Fixed();
        })) {
      definition.KeySize = static_cast<uint16_t>(keySize);
    }
  }
}

// The key size of this slot is a constant and not the sum of its fields, so ExamineKeySize is not
// used here. A fault in the name, key size, compression or statistics flag resets all four.
void ExamineTextIndex(TIndexFile& file, TDataFile& dataFile, THeaderFindings& findings) {
  TIndexDefinition& definition = *file.GetIndexDefinition(kTextIndexSlot);
  // There is no lower bound: a full-text definition without fields passes, unlike the slots in
  // ExamineIndexHeader.
  if (findings.Checking() && definition.KeyFieldCount > kMaxKeyFields) {
    findings.Report([] { return std::string(); });
  }
  if (!SameAnsiText(definition.IndexName, kTextIndexName) ||
      definition.KeySize != kTextIndexKeySize ||
      definition.KeyCompressionType != kKeyCompressionBoth || !definition.NoKeyStatistics) {
    if (findings.Report([&] {
          return "Invalid index definition for index " + Cut(definition.IndexName) +
                 findings.Fixed();
        })) {
      definition.IndexName = kTextIndexName;
      definition.KeySize = kTextIndexKeySize;
      definition.KeyCompressionType = kKeyCompressionBoth;
      definition.NoKeyStatistics = true;
    }
  }
  const TKeyWalk walk = WalkKeyFields(definition, true, dataFile, findings);
  if (!findings.Checking()) ExamineKeyFieldCount(definition, walk.Entries, findings);
  ExaminePagePointers(definition, file.GetRootPageNumber(kTextIndexSlot),
                      file.GetDataRootPageNumber(kTextIndexSlot), file, findings);
}

// Every slot in use, then the full-text slot.
void ExamineIndexHeader(TIndexFile& file, TDataFile& dataFile, THeaderFindings& findings) {
  if (!file.ValidPagePointer(file.Header().NextFreePage)) {
    findings.Report(
        [&] { return std::string("Invalid free index page pointer") + findings.Fixed(); });
  }
  // The bound is inclusive because IndexCount leaves out the primary index: with 2 secondary
  // indexes, slots 0, 1 and 2 are visited.
  for (uint8_t slot = 0; slot <= file.IndexCount(); ++slot) {
    TIndexDefinition& definition = *file.GetIndexDefinition(slot);
    if (slot == 0) {
      ExaminePrimary(definition, findings);
    } else {
      ExamineSecondaryName(file, slot, findings);
    }
    // Only a check tests the range here; a verify or repair compares the count in
    // ExamineKeyFieldCount, which words its finding.
    if (findings.Checking() &&
        (definition.KeyFieldCount < 1 || definition.KeyFieldCount > kMaxKeyFields)) {
      findings.Report([] { return std::string(); });
    }
    // The walk comes before the size and count checks, since a repair may drop fields in it and
    // both checks must see what is left.
    const TKeyWalk walk = WalkKeyFields(definition, false, dataFile, findings);
    ExamineKeySize(definition, walk, file.BufferSize(), findings);
    ExamineKeyFieldCount(definition, walk.Entries, findings);
    ExaminePagePointers(definition, file.GetRootPageNumber(slot), file.GetDataRootPageNumber(slot),
                        file, findings);
  }
  ExamineTextIndex(file, dataFile, findings);
}

}  // namespace

void TIndexFile::CheckHeader() {
  THeaderFindings findings(THeaderExamination::kCheck, nullptr, FOwner);
  ExamineIndexHeader(*this, *FDataFile, findings);
}

// The result is true only when nothing was found. A header that was just mended still gives false,
// so it takes a further run to get true.
bool TIndexFile::RepairHeader(TTableFileCursor* dataCursor, bool verifyOnly) {
  THeaderFindings findings(verifyOnly ? THeaderExamination::kVerify : THeaderExamination::kRepair,
                           dataCursor, FOwner);
  // Clears marks left by an earlier run, which would otherwise make the loop below delete an index
  // that passed this time.
  for (std::unique_ptr<TIndexDefinition>& definition : FIndexDefinitions)
    if (definition != nullptr) definition->RemoveIndex = false;
  ExamineIndexHeader(*this, *FDataFile, findings);
  if (findings.Repairing()) {
    // Going from the last slot down means that a deletion which moves later slots cannot displace
    // one still to be looked at. The full-text slot is not visited, as the examination never marks
    // it.
    for (int slot = FHeader.IndexCount; slot >= 0; --slot) {
      if (SlotView(slot).RemoveIndex) DeleteIndex(static_cast<uint8_t>(slot), true);
    }
    // The version is stamped and the file marked dirty on each repair, even when nothing was
    // found.
    FHeader.VersionNum = kTableFileVersion;
    SetDirty();
  }
  return !findings.Found();
}

}  // namespace qdb
