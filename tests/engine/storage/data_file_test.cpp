/*
 * Exercises the table data file against real files in a scratch folder: its header and field
 * definitions byte by byte, record allocation and reuse, read-ahead, record hashes, encryption,
 * locks, and the checking and repair of damaged headers. Most tests create a table through the
 * fixture, close it, sometimes patch bytes at known offsets, then open it again and look at what
 * comes back. The file is a 512-byte header, 768 bytes for each field definition, then
 * fixed-length records, and the patch offsets depend on that layout. Deleted records form a chain
 * whose head is in the header, so the header must be written before closing for a reopened file to
 * see it.
 */
#include "engine/storage/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/base/field_type_rules.h"
#include "engine/storage/data_record.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/stored_layout.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/storage/table_files_fixture.h"

namespace qdb {
namespace {

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

// Byte offset of a stored field of definition `position` (1-based) in the file.
size_t DefinitionByte(size_t position, size_t offsetInDefinition) {
  // The third definition's name length, for example, is at 512 + 2 * 768 + 2 = 2050.
  return kDataHeaderSize + (position - 1) * kFieldDefinitionSize + offsetInDefinition;
}

// Gives each test its own folder, table and cursor, plus helpers that create, fill and reopen one
// table file. CreateTable can be called repeatedly in a test and starts the file afresh, which the
// damage tests use to keep one patch from reaching the next case.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeEngine(); }

  // Gives a file object that has its name but has not been created on disk or opened; the caller
  // goes on with CreateFile.
  std::unique_ptr<TDataFile> NewFile(TFakeTable& table) {
    auto file = std::make_unique<TDataFile>(&table, GetDataEngine());
    file->SetFileName(path_);
    return file;
  }

  // Creates the file with the fields and `records` records, each with its record ID and the
  // record number in its first field, and closes it.
  void CreateTable(const std::vector<TFieldDefinition>& fields, int32_t records = 0,
                   TFakeTable* table = nullptr, const std::string& password = "") {
    // Without a table of the caller's own, the fixture's table_ is the owner. An encrypted table
    // needs one that knows the password.
    TFakeTable& owner = table != nullptr ? *table : table_;
    auto file = CreateDataFile(owner, path_, fields, 4096, 512, password);
    for (int32_t n = 1; n <= records; ++n) AppendRecord(*file, n);
    // Buffered records go out first and the header last, so the header on disk counts records that
    // are already written.
    file->FlushBuffers();
    file->WriteHeader(false);
    file->CloseFile();
  }

  // Appends one active record through the same steps a caller has to follow. The value goes in
  // before the hash is taken, since the hash covers the bytes from the first field on. A failed
  // ASSERT here leaves this helper, not the test that called it.
  void AppendRecord(TDataFile& file, int32_t value) {
    TRecordPin record = file.AllocateRecord(&cursor_);
    ASSERT_TRUE(record);
    record->SetStatus(kRecordActive);
    record->SetID(file.GetNextRecordID());
    uint8_t* field = record->Buffer() + kRecordFieldsOffset;
    // A stored field is one flag byte followed by its value, so the integer starts at offset 26 of
    // the record.
    field[0] = 1;
    PutInt32LE(field + 1, value);
    record->SetHash(file.CalcRecordHash(record->Buffer()));
    file.IncRecordCount();
  }

  // Reads the integer that AppendRecord put in the first field. The pin is held until the value
  // has been taken from the buffer.
  int32_t FirstValue(TDataFile& file, int32_t number) {
    TRecordPin record = file.GetRecord(&cursor_, number, kDirectionNone);
    EXPECT_TRUE(record);
    return GetInt32LE(record->Buffer() + kRecordFieldsOffset + 1);
  }

  std::unique_ptr<TDataFile> OpenTable(TFakeTable& table) { return OpenDataFile(table, path_); }
  std::unique_ptr<TDataFile> OpenTable() { return OpenTable(table_); }

  // These fields give a record of 48 bytes, and the tests that patch records count on that length.
  // Changing the list also moves the definitions whose names and offsets the repair tests spell
  // out.
  const std::vector<TFieldDefinition> kFields =
      Layout({Field("Numero", kTypeInteger), Field("Ativo", kTypeBoolean),
              Field("Titulo", kTypeString, 10)});

  // Declared before path_, which is built from it; members are initialized in order of
  // declaration.
  TScratchFolder folder_;
  std::string path_ = folder_.Path() + "t09_acer.dat";
  TFakeTable table_;
  TLogCursor cursor_;
};

TEST_F(DataFileTest, NewFileHeaderHasTheLayout) {
  auto file = NewFile(table_);
  file->CreateFile();
  const double before = Now();
  file->WriteHeader(true);
  file->CloseFile();

  const Bytes bytes = ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), 512u);
  // Starts from all zeros, so a byte that is not set below but turns up in the file fails the
  // comparison as a whole.
  Bytes expected(512, 0);
  PutInt32LE(&expected[0], 1);  // the first write's stamp
  // Byte 8 is the format version; 6 is the highest that the engine accepts as valid.
  expected[8] = 6;
  // The digest takes the 16 bytes from 9 to 24, and the head of the free chain follows at 25, zero
  // in a new file.
  const auto signature = MD5DigestToBytes(MD5String("NASIRY_QHH"));
  std::copy(signature.begin(), signature.end(), expected.begin() + 9);
  PutInt32LE(&expected[29], 1);                                              // NextEndingRecord
  expected[197] = 1;                                                         // written while dirty
  std::copy(bytes.begin() + 63, bytes.begin() + 71, expected.begin() + 63);  // LastUpdated
  EXPECT_EQ(bytes, expected);
  // The stored time is 693594 days less than what Now returns. The time cannot be predicted
  // exactly, so it was copied into the expected bytes above and is checked here to within an hour.
  EXPECT_NEAR(GetDoubleLE(&bytes[63]) + 693594, before, 1.0 / 24);
}

TEST_F(DataFileTest, FieldDefinitionsAreLaidOutAndStoredWithoutMemoryFields) {
  std::vector<TFieldDefinition> fields =
      Layout({Field("Numero", kTypeInteger), Field("Titulo", kTypeString, 10)});
  EXPECT_EQ(fields[0].Offset, 25);
  EXPECT_EQ(fields[1].Offset, 30);
  // Set to values other than zero so that they would be visible in the file if they were written;
  // these members exist in memory only.
  fields[1].FieldPos = 7;
  fields[1].FieldOrigin = "T09_ACER.Titulo";
  fields[1].ExpressionTokens = 0x11223344;
  CreateTable(fields);

  const Bytes bytes = ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), 512u + 2 * 768);
  EXPECT_EQ(GetUInt16LE(&bytes[45]), 48);  // 25 + 5 + 12 = 42 rounded up
  EXPECT_EQ(GetUInt16LE(&bytes[47]), 2);
  EXPECT_EQ(GetUInt16LE(&bytes[DefinitionByte(2, 0)]), 2);
  EXPECT_EQ(bytes[DefinitionByte(2, 2)], 6);
  // Strings are stored with a length byte in front: 6 at offset 2, then the letters of Titulo at 3
  // to 8.
  EXPECT_EQ(std::string(&bytes[DefinitionByte(2, 3)], &bytes[DefinitionByte(2, 9)]), "Titulo");
  EXPECT_EQ(bytes[DefinitionByte(2, 164)], kTypeString);
  EXPECT_EQ(GetUInt16LE(&bytes[DefinitionByte(2, 166)]), 10);
  // A string of length 10 has a data size of 11, and with the flag byte it takes 12 bytes of the
  // record.
  EXPECT_EQ(GetUInt16LE(&bytes[DefinitionByte(2, 169)]), 11);
  EXPECT_EQ(GetUInt16LE(&bytes[DefinitionByte(2, 172)]), 30);
  // The tail of the stored definition has to stay zero, which shows that the members set above did
  // not reach the disk. Byte 485 is not checked.
  for (size_t i = 480; i < 768; ++i) {
    if (i != 485) {
      EXPECT_EQ(bytes[DefinitionByte(2, i)], 0) << "byte " << i;
    }
  }

  auto file = OpenTable();
  EXPECT_EQ(file->RecordLength(), 48);
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName, "Titulo");
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldPos, 0);
}

TEST_F(DataFileTest, RecordsSurviveReopeningAndDeletedRecordsAreReusedLastFirst) {
  CreateTable(kFields, 10);
  auto file = OpenTable();
  EXPECT_EQ(file->RecordCount(), 10);
  EXPECT_EQ(file->IOBlocksUsed(), 10);
  EXPECT_EQ(FirstValue(*file, 7), 7);
  TRecordPin record = file->GetRecord(&cursor_, 7, kDirectionNone);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->ID(), 7);
  EXPECT_EQ(record->Hash(), file->CalcRecordHash(record->Buffer()));
  // The pin is given up before the same variable is used for the records to be deleted.
  record.Release();

  // Deleting puts a record at the head of the free chain, so after 5 and then 9 the chain runs 9,
  // 5.
  for (int32_t number : {5, 9}) {
    record = file->GetRecord(&cursor_, number, kDirectionNone);
    ASSERT_TRUE(record);
    file->ReleaseRecord(record.Get());
    record.Release();
  }
  file->FlushBuffers();
  file->WriteHeader(false);
  file->CloseFile();

  file = OpenTable();
  // The head of the chain was read back from the header, so reuse goes on after a reopen.
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 9);
  // The two freed records come back in chain order, and with the chain empty the file grows by
  // record 11.
  for (int32_t expected : {9, 5, 11}) {
    record = file->AllocateRecord(&cursor_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Number(), expected);
    EXPECT_EQ(record->OriginalNumber(), expected);
    record->SetStatus(kRecordActive);
    record.Release();
  }
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 12);
}

// A table just opened reads a few records for its first row, and a walk from either end still
// reads every record in turn while its read-ahead grows to the file's.
TEST_F(DataFileTest, ReadAheadOfATableJustOpenedStartsSmallAndGrows) {
  // Enough records to pass through all the growth of the read-ahead: 4 + 16 + 64 + 256 + 1024
  // covers 1364, and a sixth read held to the file's limit of 2000 would pass 3000. The limit of 8
  // misses leaves a little room.
  constexpr int32_t kRecords = 3000;
  CreateTable(kFields, kRecords);
  struct TCase {
    uint8_t Direction;
    int32_t First;
    int32_t Step;
  };
  for (const TCase& c : {TCase{kDirectionForward, 1, 1}, TCase{kDirectionBackward, kRecords, -1}}) {
    SCOPED_TRACE(c.Direction == kDirectionForward ? "forward" : "backward");
    auto file = OpenTable();
    // The ceiling for the read-ahead, not its starting size, as the buffer count after the first
    // record shows.
    file->SetReadAheadBuffers(2000);
    {
      TRecordPin first = file->GetRecord(&cursor_, c.First, c.Direction);
      ASSERT_TRUE(first);
      EXPECT_EQ(GetInt32LE(first->Buffer() + kRecordFieldsOffset + 1), c.First);
    }
    EXPECT_LE(file->BufferCount(), 4);
    // One loop serves both directions: it stops when n leaves 1 to 3000 at either end. Number is
    // checked along with the value, so a buffer filed under the wrong record number is caught too.
    for (int32_t n = c.First; n >= 1 && n <= kRecords; n += c.Step) {
      TRecordPin record = file->GetRecord(&cursor_, n, c.Direction);
      ASSERT_TRUE(record);
      ASSERT_EQ(GetInt32LE(record->Buffer() + kRecordFieldsOffset + 1), n);
      ASSERT_EQ(record->Number(), n);
    }
    // Four, sixteen, sixty-four ... records a read: a handful of reads for the whole walk.
    EXPECT_LE(file->CacheMisses(), 8);
    file->CloseFile();
  }
}

TEST_F(DataFileTest, CountersAndLookups) {
  CreateTable(kFields);
  auto file = OpenTable();
  // The largest 32-bit signed value: the next ID starts again at 1, never zero or negative. BLOB
  // signatures wrap the same way.
  file->SetLastRecordID(2147483647);
  EXPECT_EQ(file->GetNextRecordID(), 1);
  file->SetLastBlobSignature(2147483647);
  EXPECT_EQ(file->GetNextBlobSignature(), 1);
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 1);

  // Names are looked up without regard to case. The record's ID and hash answer as fields under
  // numbers at the top of the 16-bit range, and 0 means that no field has the name.
  EXPECT_EQ(file->GetFieldNumber("recordid"), 65535);
  EXPECT_EQ(file->GetFieldNumber("RECORDHASH"), 65534);
  EXPECT_EQ(file->GetFieldNumber("titulo"), 3);
  EXPECT_EQ(file->GetFieldNumber("Nada"), 0);
  // FieldPos is not stored in the file, yet a lookup by name reports the field's position.
  EXPECT_EQ(file->GetFieldDefinitionByName("ATIVO")->FieldPos, 2);
  EXPECT_EQ(file->GetFieldDefinitionByName("RecordHash")->Offset, 9);
  // The ID takes the 4 bytes from offset 5, and the hash the 16 bytes from offset 9, which is why
  // the first field starts at 25.
  EXPECT_EQ(file->GetFieldDefinitionByNumber(65535)->Offset, 5);
  EXPECT_EQ(file->GetFieldDefinitionByPos(4), nullptr);
}

TEST_F(DataFileTest, RecordLengthAndBlobFieldLimits) {
  auto file = NewFile(table_);
  file->CreateFile();
  // 25 + 65,503 + 1 = 65,529 rounds to 65,536: refused; one byte less gives 65,528.
  TFieldDefinition bytes = Field("Dados", kTypeBytes, 65503);
  // The header keeps the record length in 16 bits, so 65,536 would not fit. The refusal leaves the
  // file usable for the next set of definitions.
  EXPECT_EQ(ErrorCodeOf([&] { file->SetFieldDefinitions(Layout({bytes})); }), 9477);
  bytes = Field("Dados", kTypeBytes, 65502);
  file->SetFieldDefinitions(Layout({bytes}));
  EXPECT_EQ(file->RecordLength(), 65528);

  // One BLOB field over the limit; taking one away gives the 256 that are accepted.
  std::vector<TFieldDefinition> blobs(257, Field("Foto", kTypeBlob));
  EXPECT_EQ(ErrorCodeOf([&] { file->SetFieldDefinitions(Layout(blobs)); }), 9498);
  blobs.pop_back();
  file->SetFieldDefinitions(Layout(blobs));
  EXPECT_EQ(file->BlobFieldCount(), 256);
  file->CloseFile();
}

TEST_F(DataFileTest, RecordHashLeavesOutBlobAndHiddenFields) {
  std::vector<TFieldDefinition> fields = Layout(
      {Field("Numero", kTypeInteger), Field("Foto", kTypeBlob), Field("Nota", kTypeInteger)});
  fields[2].Hidden = true;
  // The integer has its flag at 25 and its value at 26, the BLOB field starts at 30 and the hidden
  // one at 39. The fields end at 44, rounded up to 48.
  Bytes record(48, 0);
  PutInt32LE(&record[26], 42);
  const TMD5Digest hash = CalcRecordHash(record.data(), 48, fields, true);
  record[30] = 1;  // the BLOB field's block number and signature
  PutInt32LE(&record[31], 99);
  record[39] = 1;  // the hidden field
  PutInt32LE(&record[40], 7);
  EXPECT_EQ(CalcRecordHash(record.data(), 48, fields, true), hash);
  EXPECT_NE(CalcRecordHash(record.data(), 48, fields, false), hash);
  // With nothing left out, the hash is a plain MD5 of everything after the 25-byte record prefix,
  // padding included.
  EXPECT_EQ(CalcRecordHash(record.data(), 48, fields, false),
            MD5Buffer(record.data() + 25, 48 - 25));
  // A visible value must still change the hash; otherwise a function that ignored its input would
  // pass the checks above.
  PutInt32LE(&record[26], 43);
  EXPECT_NE(CalcRecordHash(record.data(), 48, fields, true), hash);
}

// Hashes of many records at once, in batches and a partial batch, are each record's own hash:
// with no field left out, with BLOB and hidden fields left out in the record's order and in
// another order, and with a list naming a position past the fields.
TEST_F(DataFileTest, RecordHashesOfManyRecordsAreEachRecordsHash) {
  std::vector<TFieldDefinition> fields = Layout(
      {Field("Numero", kTypeInteger), Field("Foto", kTypeBlob), Field("Nome", kTypeString, 70),
       Field("Nota", kTypeInteger), Field("Valor", kTypeFloat)});
  fields[3].Hidden = true;
  const int32_t length = CalcRecordLength(fields);
  struct TCase {
    const char* Name;
    // Zero-based positions in the field list: 1 is Foto and 3 is Nota. The list with 9 goes past
    // the five fields and has to give the same result in both functions.
    std::vector<uint16_t> LeftOut;
  };
  const TCase cases[] = {{"whole area", {}},
                         {"in order", RecordHashLeftOutFields(fields)},
                         {"out of order", {3, 1}},
                         {"past the fields", {1, 9}}};
  // The fixed seed gives the same records in each run, so a failure can be repeated.
  std::mt19937 random(2026);
  std::vector<Bytes> records(19, Bytes(static_cast<size_t>(length)));
  for (Bytes& record : records)
    for (uint8_t& byte : record) byte = static_cast<uint8_t>(random());
  // The pointers refer into the vectors' storage, so the records must not be resized from here on.
  std::vector<const uint8_t*> pointers;
  for (const Bytes& record : records) pointers.push_back(record.data());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The counts lie around eight: a single record, exactly eight, eight and one more, and 19,
    // which is two eights and three over.
    for (const size_t count : {size_t{1}, size_t{8}, size_t{9}, records.size()}) {
      std::vector<TMD5Digest> digests(count);
      CalcRecordHashes(pointers.data(), count, length, fields, c.LeftOut, digests.data());
      for (size_t k = 0; k < count; ++k)
        EXPECT_EQ(digests[k], CalcRecordHash(records[k].data(), length, fields, c.LeftOut))
            << count << " records, record " << k;
    }
  }
}

// The table keeps the list of fields its hash leaves out: the list must follow the definitions
// however they come to the file (created, set again, read back on opening, unpacked from a
// server's table information) and empty when the file closes.
TEST_F(DataFileTest, RecordHashFollowsTheDefinitionsHoweverTheyArrive) {
  std::vector<TFieldDefinition> hidden = Layout(
      {Field("Numero", kTypeInteger), Field("Foto", kTypeBlob), Field("Nota", kTypeInteger)});
  hidden[2].Hidden = true;
  std::vector<TFieldDefinition> shown = hidden;
  // The two lists differ in this flag alone, so a difference in the hash can come only from the
  // fields left out.
  shown[2].Hidden = false;
  CreateTable(hidden);
  Bytes record(48, 0);
  PutInt32LE(&record[26], 42);
  record[39] = 1;  // the third field's value
  PutInt32LE(&record[40], 7);
  // Compares the member, which uses the list kept by the file, with the free function, which is
  // given the definitions themselves. A list left over from earlier definitions shows up as a
  // mismatch.
  const auto expectHash = [&](const TDataFile& file, const std::vector<TFieldDefinition>& fields,
                              const char* how) {
    EXPECT_EQ(file.CalcRecordHash(record.data()), CalcRecordHash(record.data(), 48, fields, true))
        << how;
  };
  auto file = OpenTable();
  ASSERT_EQ(file->RecordLength(), 48);
  expectHash(*file, hidden, "read on opening");
  file->SetFieldDefinitions(shown);
  expectHash(*file, shown, "set again");
  // Guards the test itself: if both lists gave the same hash, an outdated list would go unnoticed.
  ASSERT_NE(CalcRecordHash(record.data(), 48, shown, true),
            CalcRecordHash(record.data(), 48, hidden, true));
  // A copy, so that the file is not handed a reference to its own header while it unpacks.
  TDataHeader header = file->Header();
  file->UnpackStaticTableInfo(header, hidden);
  expectHash(*file, hidden, "unpacked");
  file->UnpackStaticTableInfo(header, shown);
  expectHash(*file, shown, "unpacked again");
  file->CloseFile();
  EXPECT_TRUE(file->RecordHashLeftOut().empty());
  file = OpenTable();
  expectHash(*file, hidden, "read after closing");
  file->CloseFile();
}

// The digest runs over the record without copying it: it must equal the digest of a copy with
// the left-out fields zeroed, whatever their place (adjacent, at either end of the field area,
// past the record's length, longer than one zero block, listed out of offset order) and leave
// the record untouched.
TEST(RecordHash, LeftOutFieldsHashAsZerosWhereverTheyLie) {
  // One layout and the fields its hash must treat as zeros.
  struct TCase {
    const char* Name;
    std::vector<TFieldDefinition> Fields;
    std::vector<size_t> LeftOut;  // indexes into Fields
    int32_t RecordLength;         // 0: the layout's own
    bool Shuffle;
  };
  const std::vector<TCase> cases = {
      {"none left out",
       Layout({Field("A", kTypeInteger), Field("B", kTypeString, 30)}), {}, 0, false},
      {"blob between values",
       Layout({Field("A", kTypeInteger), Field("F", kTypeBlob), Field("B", kTypeString, 30)}),
       {1}, 0, false},
      {"first and last, adjacent pair",
       Layout({Field("H", kTypeInteger), Field("A", kTypeString, 9), Field("F", kTypeBlob),
               Field("G", kTypeBlob), Field("T", kTypeString, 40)}),
       {0, 2, 3, 4}, 0, false},
      {"hidden field longer than a zero block",
       Layout({Field("A", kTypeInteger), Field("D", kTypeBytes, 700), Field("B", kTypeFloat)}),
       {1}, 0, false},
      {"last field cut by the record length",
       Layout({Field("A", kTypeInteger), Field("T", kTypeString, 40)}), {1}, 40, false},
      {"definitions out of offset order",
       Layout({Field("A", kTypeInteger), Field("F", kTypeBlob), Field("B", kTypeString, 12),
               Field("G", kTypeBlob)}),
       {1, 3}, 0, true},
  };
  std::mt19937 random(5417);
  for (const TCase& test : cases) {
    std::vector<TFieldDefinition> fields = test.Fields;
    // BLOB fields are left out by their type; the others have to be marked hidden to be left out.
    for (size_t k : test.LeftOut)
      if (fields[k].DataType != kTypeBlob) fields[k].Hidden = true;
    // Done after the marking, because LeftOut refers to the original order. Offsets stay as laid
    // out, so the list now runs from the highest offset to the lowest.
    if (test.Shuffle) std::reverse(fields.begin(), fields.end());
    const int32_t length = test.RecordLength > 0 ? test.RecordLength : CalcRecordLength(fields);
    Bytes record(static_cast<size_t>(length));
    for (uint8_t& byte : record) byte = static_cast<uint8_t>(random());
    // The model to compare with: a copy of the field area, without the record prefix, in which the
    // left-out fields are really overwritten.
    Bytes expected(record.begin() + kRecordFieldsOffset, record.end());
    for (const TFieldDefinition& field : fields) {
      if (field.DataType != kTypeBlob && !field.Hidden) continue;
      // The end is inclusive because a field takes its flag byte and DataSize more: an integer at
      // 25 covers 25 to 29. The length check handles the cut field, which starts at 30 in a record
      // of 40 bytes, so 30 to 39 are zeroed.
      for (int32_t at = field.Offset; at <= field.Offset + field.DataSize && at < length; ++at)
        expected[static_cast<size_t>(at - kRecordFieldsOffset)] = 0;
    }
    const Bytes before = record;
    EXPECT_EQ(CalcRecordHash(record.data(), length, fields, true),
              MD5Buffer(expected.data(), expected.size()))
        << test.Name;
    EXPECT_EQ(record, before) << test.Name;
  }
}

TEST_F(DataFileTest, EncryptedTableKeepsItsHeaderPlain) {
  TFakeTable owner("segredo");
  CreateTable(kFields, 3, &owner, "segredo");

  const Bytes bytes = ReadFileBytes(path_);
  const TDataHeader header = DecodeDataHeader(bytes.data());
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(header.Description, "Acervo");
  EXPECT_EQ(header.FieldCount, 3);
  // The three definitions right after the header. A field name found here in plain text would mean
  // that they were not encrypted.
  const std::string definitions(bytes.begin() + 512, bytes.begin() + 512 + 3 * 768);
  EXPECT_EQ(definitions.find("Titulo"), std::string::npos);

  auto file = OpenTable(owner);
  // The password is verified once for the open, not again for the definitions or the records.
  EXPECT_EQ(owner.verifications, 1);
  EXPECT_EQ(file->GetFieldDefinitionByPos(3)->FieldName, "Titulo");
  EXPECT_EQ(FirstValue(*file, 3), 3);
  file->CloseFile();

  // A wrong password and a missing one give the same error, so the caller cannot tell them apart
  // by the code.
  TFakeTable stranger("outra");
  EXPECT_EQ(ErrorCodeOf([&] { OpenTable(stranger); }), 10498);
  TFakeTable none;
  EXPECT_EQ(ErrorCodeOf([&] { OpenTable(none); }), 10498);
}

TEST_F(DataFileTest, LocksOfOneOpenExcludeTheOthers) {
  CreateTable(kFields, 2);
  // Two opens of one file by the same table in the same process. Locks belong to the open, so the
  // second is refused as if it were another user.
  auto first = OpenTable();
  auto second = OpenTable();
  EXPECT_TRUE(first->LockRecord(1));
  EXPECT_FALSE(second->LockRecord(1));
  EXPECT_TRUE(second->LockRecord(2));
  // The table lock is refused while another open holds a record: first still has record 1.
  EXPECT_FALSE(second->LockTable());
  EXPECT_TRUE(first->UnlockRecord(1));
  EXPECT_TRUE(second->UnlockRecord(2));
  EXPECT_TRUE(second->LockTable());
  // The exclusion works the other way too: while second holds the table, first cannot lock a
  // record that nobody holds.
  EXPECT_FALSE(first->LockRecord(2));
  // Semaphores are separate from the table lock, which second still holds. They are numbered up to
  // 1024, and 1025 is refused even though it is free.
  EXPECT_TRUE(first->LockSemaphore(1024));
  EXPECT_FALSE(second->LockSemaphore(1024));
  EXPECT_FALSE(first->LockSemaphore(1025));
}

// Every damaged header or chain gives its engine error; none is read past.
TEST_F(DataFileTest, DamagedFilesGiveTheirErrors) {
  // Each case patches a good file at one header offset. The record length of 24 is one short of
  // the 25-byte prefix. A count of 40 fields is within the limit, but needs 512 + 40 * 768 =
  // 31,232 bytes where the file has 2,912, so it fails as a short read, not as a bad header.
  const std::vector<TDamageCase> cases = {
      {"zero record length", 45, UInt16Bytes(0), 8961},
      {"record length below the record prefix", 45, UInt16Bytes(24), 8961},
      {"unknown format byte", 8, {9}, 12036},
      {"older format", 8, {5}, 12035},
      {"foreign signature", 9, {0xFF, 0xFE}, 12036},
      {"field count past the limit", 47, UInt16Bytes(1025), 8961},
      {"no ending record", 29, Int32Bytes(0), 8961},
      {"field count past the file", 47, UInt16Bytes(40), 9217},
  };
  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable(kFields, 2);
    PatchFile(path_, c.Offset, c.Patch);
    EXPECT_EQ(ErrorCodeOf([&] { OpenTable(); }), c.Code);
  }

  CreateTable(kFields, 2);
  // Shorter than the 512-byte header, so the open fails before there is a whole header to judge.
  WriteFileBytes(path_, Bytes(100, 0));
  EXPECT_EQ(ErrorCodeOf([&] { OpenTable(); }), 9217);
}

// An open reads the header with the definitions that follow it in one read as far as they fit,
// and the rest after it: every definition comes back whichever side of that edge it lies on, and
// a file cut beyond the edge still fails as a short read.
TEST_F(DataFileTest, DefinitionsOnBothSidesOfTheOpeningReadComeBackWhole) {
  for (const size_t count : {size_t{10}, size_t{11}, size_t{33}}) {
    SCOPED_TRACE(count);
    std::vector<TFieldDefinition> wanted;
    // Odd positions are integers with no length, even ones strings as long as their position, so a
    // definition read into the wrong place differs in type, size or offset.
    for (size_t i = 1; i <= count; ++i)
      wanted.push_back(Field("Campo" + std::to_string(i), i % 2 ? kTypeInteger : kTypeString,
                             i % 2 ? 0 : static_cast<uint16_t>(i)));
    const std::vector<TFieldDefinition> fields = Layout(wanted);
    CreateTable(fields, 3);
    auto file = OpenTable();
    ASSERT_EQ(file->FieldCount(), count);
    for (size_t i = 0; i < count; ++i) {
      const TFieldDefinition& read = *file->GetFieldDefinitionByPos(static_cast<uint16_t>(i + 1));
      EXPECT_EQ(read.FieldName, fields[i].FieldName);
      EXPECT_EQ(read.DataType, fields[i].DataType);
      EXPECT_EQ(read.DataSize, fields[i].DataSize);
      EXPECT_EQ(read.Offset, fields[i].Offset);
    }
    EXPECT_EQ(FirstValue(*file, 3), 3);
    file->CloseFile();
  }
  CreateTable(Layout({Field("Numero", kTypeInteger)}), 0);
  Bytes bytes = ReadFileBytes(path_);
  // The header now promises 33 definitions, which need 25,856 bytes, but the file ends 5 bytes
  // into the twentieth, at 512 + 19 * 768 + 5 = 15,109.
  PutUInt16LE(&bytes[47], 33);
  bytes.resize(DefinitionByte(20, 5));
  WriteFileBytes(path_, bytes);
  EXPECT_EQ(ErrorCodeOf([&] { OpenTable(); }), 9217);
}

// The read calls the process has made so far, as the system counts them.
int64_t ReadCalls() {
  // Linux gives these counters as pairs of a name and a number. Where the file or the entry is
  // missing the result is -1, and the test that needs it is skipped.
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// An open reads the header, the definitions and the first records in one call when they fit the
// opening read (a small file whole), and asks for no more than the file holds: a small table
// takes one read, not a second that finds the end, and its first record none; a table whose
// definitions pass the opening read takes one more, and its first record its own.
TEST_F(DataFileTest, AnOpenReadsNoFurtherThanTheFileEnds) {
  if (ReadCalls() < 0) GTEST_SKIP() << "the system does not count read calls";
  struct Case {
    size_t fields;
    int32_t records;
    int64_t reads;
    int64_t recordReads;
  };
  // With 45 fields the header and definitions take 35,072 bytes and still come in one read; with
  // 90 they take 69,632, so a second read is needed and the first record costs one more.
  const Case cases[] = {{3, 0, 1, 0},  {3, 2, 1, 0},  {10, 1, 1, 0},
                        {33, 1, 1, 0}, {45, 1, 1, 0}, {90, 1, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    std::vector<TFieldDefinition> wanted;
    for (size_t i = 1; i <= c.fields; ++i)
      wanted.push_back(Field("Campo" + std::to_string(i), kTypeInteger));
    CreateTable(Layout(wanted), c.records);
    // Reading the count costs calls of its own, the same for each look.
    const int64_t first = ReadCalls();
    const int64_t before = ReadCalls();
    // Two looks in a row differ by the cost of one look. That is subtracted below, which leaves
    // the calls made by the open itself.
    const int64_t sampling = before - first;
    auto file = OpenTable();
    EXPECT_EQ(ReadCalls() - before - sampling, c.reads);
    EXPECT_EQ(file->FieldCount(), c.fields);
    if (c.records > 0) {
      // A new starting point, since the open and the checks after it have moved the counter.
      const int64_t beforeRecord = ReadCalls();
      EXPECT_EQ(FirstValue(*file, 1), 1);
      EXPECT_EQ(ReadCalls() - beforeRecord - sampling, c.recordReads);
    }
    file->CloseFile();
  }
}

TEST_F(DataFileTest, BrokenFreeChainsAreRefused) {
  // Head goes into the header as the first free record. With a link given, record 2 is also marked
  // as deleted and points to that record.
  struct TCase {
    const char* What;
    int32_t Head;
    int32_t LinkOfRecord2;  // -1: record 2 stays active
  };
  const std::vector<TCase> cases = {
      {"head past the file", 99, -1},
      {"negative head", -3, -1},
      {"head on an active record", 2, -1},
      {"link past the file", 2, 77},
      {"link to itself", 2, 2},
  };
  // The records start at 512 + 3 * 768 = 2816, which puts record 2 at 2864. Its status is the
  // first byte and the link to the next free record the four after it.
  const size_t recordStart = kDataHeaderSize + 3 * kFieldDefinitionSize;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable(kFields, 3);
    PatchFile(path_, 25, Int32Bytes(c.Head));
    if (c.LinkOfRecord2 >= 0) {
      PatchFile(path_, recordStart + 48, {kRecordDeleted});
      PatchFile(path_, recordStart + 48 + 1, Int32Bytes(c.LinkOfRecord2));
    }
    // The open does not follow the free chain, so it succeeds; the damage is found when a record
    // is allocated. A bad link is refused as soon as its record would be taken, before the link
    // could become the new head.
    auto file = OpenTable();
    TRecordPin record;
    EXPECT_EQ(ErrorCodeOf([&] { record = file->AllocateRecord(&cursor_); }), 8962);
    EXPECT_FALSE(record);
  }
}

// Adds a helper that runs the header examination on a freshly opened file and collects its log
// lines.
class DataFileRepairTest : public DataFileTest {
 protected:
  struct TOutcome {
    bool Valid;
    std::vector<std::string> Lines;
  };

  // Verifies or repairs, and returns the verdict with the messages. RepairHeader changes the
  // header and definitions in memory, so a repair is followed by writing both; a verification
  // writes nothing. The lines are cleared first, so they belong to this run alone.
  TOutcome Examine(bool verifyOnly) {
    auto file = OpenTable();
    cursor_.lines.clear();
    const bool valid = file->RepairHeader(&cursor_, verifyOnly);
    if (!verifyOnly) {
      file->WriteHeader(false);
      file->WriteFieldDefinitions();
    }
    file->CloseFile();
    return {valid, cursor_.lines};
  }
};

TEST_F(DataFileRepairTest, EachFindingHasItsLogLine) {
  // One kind of damage and the exact lines expected from a verification and from a repair. The two
  // can differ in number: of two equal names a verification reports both fields, while a repair
  // renames the first, and the second then has no double.
  struct TCase {
    const char* What;
    size_t Offset;
    Bytes Patch;
    std::vector<std::string> Verify;
    std::vector<std::string> Repair;
  };
  const std::string a60(60, 'A');
  const std::vector<TCase> cases = {
      {"blank name of the third field",
       DefinitionByte(3, 2),
       {0},
       {"Invalid field name (blank) for field # 3 in table header"},
       {"Invalid field name (blank) for field # 3 in table header, error fixed"}},
      {"name starting with a digit",
       DefinitionByte(2, 3),
       {'9'},
       {"Invalid field name (first character) for field 9tivo in table header"},
       {"Invalid field name (first character) for field 9tivo in table header, error fixed"}},
      {"name longer than 60",
       DefinitionByte(1, 2),
       [] {
         // A length byte of 65 followed by 65 letters. The message shows the name cut to 60.
         Bytes name(66, 'A');
         name[0] = 65;
         return name;
       }(),
       {"Invalid field name (too long) for field " + a60 + " in table header"},
       {"Invalid field name (too long) for field " + a60 + " in table header, error fixed"}},
      {"two names equal but for case",
       DefinitionByte(2, 2),
       {6, 'n', 'u', 'm', 'e', 'r', 'o'},
       {"Invalid field name (duplicate) for field Numero in table header",
        "Invalid field name (duplicate) for field numero in table header"},
       {"Invalid field name (duplicate) for field Numero in table header, error fixed"}},
      // A type that is not a string keeps no length; once that is gone the record is shorter.
      {"unknown data type",
       DefinitionByte(3, 164),
       {0},
       {"Invalid field data type (Unknown) for field Titulo in table header",
        "Invalid field length for field Titulo in table header"},
       {"Invalid field data type (Unknown) for field Titulo in table header, error cannot be "
        "fixed",
        "Invalid field length for field Titulo in table header, error fixed",
        "Invalid physical record length in table header, error fixed"}},
      {"string of length 0",
       DefinitionByte(3, 166),
       UInt16Bytes(0),
       {"Invalid field length for field Titulo in table header (0)",
        "Invalid physical record length in table header"},
       {"Invalid field length for field Titulo in table header (0), error cannot be fixed",
        "Invalid physical record length in table header, error fixed"}},
      {"string longer than 512",
       DefinitionByte(3, 166),
       UInt16Bytes(600),
       {"Invalid field length for field Titulo in table header (600)",
        "Invalid physical record length in table header"},
       {"Invalid field length for field Titulo in table header (600), error fixed",
        "Invalid physical record length in table header, error fixed"}},
      {"length of an integer",
       DefinitionByte(1, 166),
       UInt16Bytes(4),
       {"Invalid field length for field Numero in table header"},
       {"Invalid field length for field Numero in table header, error fixed"}},
      {"minimum that is no number",
       DefinitionByte(1, 176),
       {3, 'a', 'b', 'c'},
       {"Invalid minimum value for field Numero in table header"},
       {"Invalid minimum value for field Numero in table header, error fixed"}},
      {"decimals of an integer",
       DefinitionByte(1, 168),
       {2},
       {"Invalid field decimals for field Numero in table header"},
       {"Invalid field decimals for field Numero in table header, error fixed"}},
      {"offset off the layout",
       DefinitionByte(3, 172),
       UInt16Bytes(40),
       {"Invalid field offset for field Titulo in table header"},
       {"Invalid field offset for field Titulo in table header, error fixed"}},
      {"field number off its position",
       DefinitionByte(1, 0),
       UInt16Bytes(9),
       {"Invalid field number for field Numero in table header"},
       {"Invalid field number for field Numero in table header, error fixed"}},
      {"free record past the file",
       25,
       Int32Bytes(5),
       {"Invalid next free record pointer"},
       {"Invalid next free record pointer, error fixed"}},
      {"record count off the file",
       29,
       Int32Bytes(4),
       {"Physical record count not correct"},
       {"Physical record count not correct, error fixed"}},
      {"BLOB field count off the fields",
       49,
       UInt16Bytes(1),
       {"Invalid BLOB field count in table header"},
       {"Invalid BLOB field count in table header, error fixed"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable(kFields);
    PatchFile(path_, c.Offset, c.Patch);
    // Byte 49 holds the BLOB field count, the one damage here for which nothing is asked of
    // CheckHeader.
    if (c.Offset != 49) {
      EXPECT_EQ(ErrorCodeOf([&] { OpenTable()->CheckHeader(); }), 8961);
    }
    // The verification runs first and leaves the file as it is, so the repair meets the same
    // damage.
    const TOutcome verified = Examine(true);
    EXPECT_FALSE(verified.Valid);
    EXPECT_EQ(verified.Lines, c.Verify);
    const TOutcome repaired = Examine(false);
    // False means that something was found, even when all of it was repaired.
    EXPECT_FALSE(repaired.Valid);
    EXPECT_EQ(repaired.Lines, c.Repair);
  }
}

// Two field names are one name when they differ only in letter case, accented letters included;
// an accent or any other character makes another name.
TEST_F(DataFileRepairTest, FieldNamesAreDuplicatesWhateverTheirCase) {
  // Gives a name as it is stored, with its length in front, so bytes of a longer old name behind
  // it do not count.
  const auto named = [](const std::string& name) {
    Bytes bytes{static_cast<uint8_t>(name.size())};
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
  };
  // The names are in a single-byte character set, where 0xFA and 0xDA are the small and the
  // capital u with an acute accent.
  const struct {
    const char* First;
    const char* Second;
    bool Duplicate;
  } cases[] = {
      {"Numero", "nUMERO", true},     {"Numero", "Numer0", false},
      {"Num_1", "NUM_1", true},       {"Numero", "Numeros", false},
      {"Numero", "N\xFAmero", false}, {"N\xFAmero", "N\xDAMERO", true},
      {"Num ero", "NUM ERO", true},   {"Num ero", "Num_ero", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.First) + " / " + c.Second);
    CreateTable(kFields);
    PatchFile(path_, DefinitionByte(1, 2), named(c.First));
    PatchFile(path_, DefinitionByte(2, 2), named(c.Second));
    // ErrorCodeOf gives 0 when nothing is raised, which is the answer for two names that differ.
    EXPECT_EQ(ErrorCodeOf([&] { OpenTable()->CheckHeader(); }), c.Duplicate ? 8961 : 0);
  }
}

TEST_F(DataFileRepairTest, RepairMendsTheHeaderAndCutsAHalfRecord) {
  CreateTable(kFields, 2);
  Bytes bytes = ReadFileBytes(path_);
  const size_t whole = bytes.size();
  // The 20 extra bytes are less than a record of 48, so they cannot be taken for another record.
  bytes.resize(whole + 20, 0xAB);  // half a record at the end
  WriteFileBytes(path_, bytes);
  // Patched after the whole file was written back, which would otherwise undo it. Both patches hit
  // the second field: its first letter, and a default text that is no boolean.
  PatchFile(path_, DefinitionByte(2, 3), {'9'});
  PatchFile(path_, DefinitionByte(2, 378), {6, 't', 'a', 'l', 'v', 'e', 'z'});

  EXPECT_EQ(Examine(true).Lines,
            (std::vector<std::string>{
                "Invalid field name (first character) for field 9tivo in table header",
                "Invalid default value for field 9tivo in table header",
                "Physical records not aligned on even record size boundaries"}));
  // A verification reports the half record but must not cut it off.
  EXPECT_EQ(ReadFileBytes(path_).size(), whole + 20);

  // The name is mended before the default is checked, so the second message already calls the
  // field _9tivo, where the verification still said 9tivo.
  const TOutcome repaired = Examine(false);
  EXPECT_EQ(repaired.Lines,
            (std::vector<std::string>{
                "Invalid field name (first character) for field 9tivo in table header, error "
                "fixed",
                "Invalid default value for field _9tivo in table header, error fixed",
                "Physical records not aligned on even record size boundaries, error fixed"}));
  EXPECT_EQ(ReadFileBytes(path_).size(), whole);

  // Opened again to prove that the repair reached the disk: the new name is stored, the unusable
  // default is empty, and the second record still has its value.
  auto file = OpenTable();
  file->CheckHeader();
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName, "_9tivo");
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->Default, "");
  EXPECT_EQ(FirstValue(*file, 2), 2);
  cursor_.lines.clear();
  // A second examination finds nothing, so one repair is enough even with several faults together.
  EXPECT_TRUE(file->RepairHeader(&cursor_, true));
  EXPECT_TRUE(cursor_.lines.empty());
}

}  // namespace
}  // namespace qdb
