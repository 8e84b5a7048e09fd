/*
 * Saves cursors to byte streams and loads them back, checking rows, record slots and errors on the
 * way. Records mode appends rows, Copy mode also keeps record IDs and hashes, and Changes mode
 * applies deletions, edits and additions by record number. Valid streams mostly come from
 * SaveToStream on a source table; faulty, older or change streams are built piece by piece with
 * TStreamBytes. A load failure is turned into a short string, so tables of cases can compare it.
 * The change tests add a shared destination and a scripted callback, and their streams must be
 * built before the destination is altered, because each change carries the hash its record had at
 * that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/unaligned.h"
#include "tests/engine/cursor/stream_test_support.h"

namespace qdb {
namespace {

using cursor_testing::EngineErrorOf;
using stream_testing::Field;
using stream_testing::TStreamBytes;
using Mode = TDataCursor::TStreamMode;

const std::string kLoadError =
    "11312: QDB Engine Error # 11312 An error occurred during the loading of a stream into the "
    "table 'Destino' - ";

// Books are added in code order to a new table, so book n sits in slot n and tests can use a code
// as a record number.
class TableStreamTest : public stream_testing::StreamTest {
 protected:
  // Books 1 to 5, then book 2 deleted, so that the slots in use are 1, 3, 4 and 5.
  TDataCursor& FilledBooks(const std::string& name) {
    TDataCursor& books = Books(name);
    for (int32_t code = 1; code <= 5; ++code)
      Add(books, code, "Livro " + std::to_string(code), code == 3 ? "memo de tres" : "");
    Remove(books, 2);
    return books;
  }

  // The field named by the load's error, and its message after the common part.
  static std::string StreamError(TDataCursor& cursor, const std::vector<uint8_t>& stream,
                                 Mode mode) {
    // Returns an empty string when the load succeeds. An engine error other than the load error
    // gives only "code N", so a case can tell a malformed stream from a refusal by the table.
    // Other exception types are not caught and fail the test.
    try {
      cursor.LoadFromStream(stream, mode);
    } catch (const EQDBEngineError& e) {
      if (e.ErrorCode() != QDB_LOADSTREAMERROR) return "code " + std::to_string(e.ErrorCode());
      return e.ErrorMessage() + (e.ErrorFieldName().empty() ? "" : " @" + e.ErrorFieldName());
    }
    return "";
  }

  // The hash is the last part of the record header, so it runs up to the first field. It is read
  // at the time of the call: a copy taken before an edit is stale afterwards, which the change
  // tests rely on.
  std::vector<uint8_t> Hash(TDataCursor& cursor, int32_t number) {
    const std::vector<uint8_t> slot = Slot(cursor, number);
    return {slot.begin() + kRecordHashOffset, slot.begin() + kRecordFieldsOffset};
  }
};

TEST_F(TableStreamTest, AnEmptyCursorSavesItsHeaderAndDescriptorsAndLoadsNothing) {
  TDataCursor& source = Books("Origem");
  const std::vector<uint8_t> stream = source.SaveToStream(Mode::Records);
  // 26 bytes, then per field type, size, decimals, name length and name.
  ASSERT_EQ(stream.size(), 26u + (5 + 6) + (5 + 4) + (5 + 3));
  // The fixed header is a 16-byte signature, an 8-byte version at offset 16 and a 2-byte field
  // count at offset 24, 26 bytes in all. The first descriptor follows: type at 26, size at 27,
  // decimals at 29, name length at 30, and the six letters of "Codigo" from 31 to 36.
  const auto signature = MD5DigestToBytes(GetDataEngine().SignatureDigest());
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), stream.begin()));
  EXPECT_EQ(LoadValue<int64_t>(stream.data() + 16), 44300);
  EXPECT_EQ(LoadValue<uint16_t>(stream.data() + 24), 3);
  EXPECT_EQ(stream[26], kTypeInteger);
  EXPECT_EQ(LoadValue<uint16_t>(stream.data() + 27), 4);
  EXPECT_EQ(std::string(stream.begin() + 31, stream.begin() + 37), "Codigo");

  TDataCursor& dest = Books("Destino");
  // A stream that ends right after its descriptors is complete in all three modes, not cut short.
  for (const Mode mode : {Mode::Records, Mode::Copy, Mode::Changes}) {
    dest.LoadFromStream(stream, mode);
    EXPECT_EQ(dest.RecordCount(), 0);
  }
  // No bytes at all is also a valid load of nothing, whereas a single byte already counts as a
  // broken header.
  dest.LoadFromStream({}, Mode::Records);
  EXPECT_EQ(dest.RecordCount(), 0);
}

TEST_F(TableStreamTest, PlainStreamsAppendAndCopyStreamsKeepNumbersIDsAndHashes) {
  TDataCursor& source = FilledBooks("Origem");
  const std::vector<std::string> rows = Rows(source);

  TDataCursor& appended = Books("Destino");
  // A row present before the load shows that loading adds to the table instead of replacing its
  // contents.
  Add(appended, 9, "Antes");
  appended.LoadFromStream(source.SaveToStream(Mode::Records), Mode::Records);
  std::vector<std::string> expected = {"9|Antes|"};
  expected.insert(expected.end(), rows.begin(), rows.end());
  EXPECT_EQ(Rows(appended), expected);

  TDataCursor& copied = Books("Copia");
  copied.LoadFromStream(source.SaveToStream(Mode::Copy), Mode::Copy);
  EXPECT_EQ(Rows(copied), rows);
  // Source slots 1, 3, 4, 5 became slots 1 to 4 (the source's numbers stay in a cache table,
  // whose reads leave them alone: see the cached-updates tests).
  const std::vector<int32_t> sourceSlots = {1, 3, 4, 5};
  // The comparison covers the record ID and the hash but neither the fields nor what precedes the
  // ID. For i = 3, source slot 5 is compared with slot 4 of the copy, since the gap left by book 2
  // closes up.
  for (int32_t i = 0; i < 4; ++i) {
    const std::vector<uint8_t> from = Slot(source, sourceSlots[i]);
    const std::vector<uint8_t> to = Slot(copied, i + 1);
    EXPECT_TRUE(std::equal(from.begin() + kRecordIDOffset, from.begin() + kRecordFieldsOffset,
                           to.begin() + kRecordIDOffset))
        << "record ID and hash of source slot " << sourceSlots[i];
  }
  // The deleted book was not the last one added, so the last ID still belongs to a record that
  // travels in the stream.
  EXPECT_EQ(copied.LastRecordID(), source.LastRecordID());
}

// Streams past the 64 KB working buffer, with a memo larger than the buffer itself, come back
// whole; progress rises to 100 both ways.
TEST_F(TableStreamTest, StreamsPastTheWorkingBufferKeepEveryRecord) {
  TDataCursor& source = Books("Origem");
  // The memos alone come to 149 * 900 + 70000 = 204100 bytes, more than three buffers of 65536.
  // The letter changes with the code (75 % 26 = 23 gives 'x'), so a memo attached to the wrong
  // neighbouring record would show up in the rows.
  for (int32_t code = 1; code <= 150; ++code)
    Add(source, code, "Livro " + std::to_string(code),
        std::string(code == 75 ? 70000 : 900, static_cast<char>('a' + code % 26)));
  std::vector<uint16_t> saved;
  std::vector<uint16_t> loaded;
  // The lambda captures nothing and reaches its vector through the data pointer, so one function
  // serves both cursors. It returns true so that the run carries on to the end.
  auto record = [](void* data, uint16_t percent) {
    static_cast<std::vector<uint16_t>*>(data)->push_back(percent);
    return true;
  };
  source.SetProgressCallback(&saved, record);
  const std::vector<uint8_t> stream = source.SaveToStream(Mode::Records);
  EXPECT_GT(stream.size(), 3 * kStreamWorkBufferSize);
  TDataCursor& dest = Books("Destino");
  dest.SetProgressCallback(&loaded, record);
  dest.LoadFromStream(stream, Mode::Records);
  EXPECT_EQ(Rows(dest), Rows(source));
  // The percentage may repeat but must not fall. The emptiness check has to stop the test first,
  // because back() on an empty vector is undefined.
  for (const auto* progress : {&saved, &loaded}) {
    ASSERT_FALSE(progress->empty());
    EXPECT_EQ(progress->back(), 100);
    EXPECT_TRUE(std::is_sorted(progress->begin(), progress->end()));
  }
}

TEST_F(TableStreamTest, HeaderFaultsNameWhatIsWrong) {
  TDataCursor& source = FilledBooks("Origem");
  const std::vector<uint8_t> good = source.SaveToStream(Mode::Records);
  TDataCursor& dest = Books("Destino");
  auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
  std::vector<uint8_t> firstByte = good;
  // Flipping all the bits guarantees a different byte, whatever the engine's signature is.
  firstByte[0] ^= 0xFF;
  std::vector<uint8_t> tooManyFields = good;
  // The rest of the stream stays intact, so the count itself has to be refused before descriptors
  // are read on the strength of it.
  StoreValue<uint16_t>(tooManyFields.data() + 24, 1025);
  // This stream is well formed but names a field the destination lacks, so the error is the
  // engine's own code and not a load error.
  const std::vector<uint8_t> unknownField =
      TStreamBytes().Header(44300, 1).Descriptor(kTypeInteger, 4, "Numero").Bytes;
  // The cuts stop one byte short of a boundary: 15 for the signature ending at 16, 23 for the
  // version ending at 24, 25 for the count ending at 26. In the first descriptor, 26 + 3 stops
  // inside its five fixed bytes, and 26 + 10 leaves five of the six letters of the name.
  struct TCase {
    std::vector<uint8_t> Stream;
    std::string Error;
  } cases[] = {
      {firstByte, "Invalid signature in stream data"},
      {cut(15), "Invalid signature in stream data"},
      {cut(23), "Invalid engine version number in stream data"},
      {cut(25), "Invalid field count in stream data"},
      {tooManyFields, "Invalid field count in stream data"},
      {cut(26 + 3), "Invalid field definitions in stream data"},
      {cut(26 + 10), "Invalid field definitions in stream data"},
      {unknownField, "code 9985"},
  };
  for (const TCase& c : cases) {
    // One destination serves all the cases, so a refused stream must also leave the table empty
    // and ready for the next load.
    EXPECT_EQ(StreamError(dest, c.Stream, Mode::Records), c.Error) << c.Stream.size();
    EXPECT_EQ(dest.RecordCount(), 0);
  }
}

// Every cut of a stream loads the whole records before it, and a cut inside a record (or inside
// the header) raises 11312; no byte past the cut is read (the copy ends exactly at the cut, so
// the sanitiser build sees any such read).
TEST_F(TableStreamTest, EveryCutLoadsTheWholeRecordsBeforeItOrRaises) {
  TDataCursor& source = Books("Origem");
  // ends[0] is the size of the header and descriptors, and ends[i] the size once i records have
  // been added, measured by saving again after each addition.
  std::vector<size_t> ends = {source.SaveToStream(Mode::Copy).size()};
  Add(source, 1, "Um", "memo um");
  ends.push_back(source.SaveToStream(Mode::Copy).size());
  Add(source, 2, "");
  ends.push_back(source.SaveToStream(Mode::Copy).size());
  Add(source, 3, "Tres", "m");
  const std::vector<uint8_t> stream = source.SaveToStream(Mode::Copy);
  ends.push_back(stream.size());

  TDataCursor& dest = Books("Destino");
  for (const Mode mode : {Mode::Copy, Mode::Records}) {
    const std::vector<uint8_t> full = mode == Mode::Copy ? stream : source.SaveToStream(mode);
    // A plain stream's records are 25 bytes shorter: no record header.
    std::vector<size_t> recordEnds = ends;
    // The difference adds up: the second record of a plain stream ends 50 bytes earlier than in
    // the copy stream. Entry 0 is left alone because the header is the same in both modes.
    for (size_t i = 1; i < recordEnds.size(); ++i)
      recordEnds[i] -= (mode == Mode::Copy ? 0 : 25 * i);
    // Sizes start at 1 because an empty stream is accepted, and stop before the full size so that
    // something is always missing.
    for (size_t size = 1; size < full.size(); ++size) {
      // Records loaded before a failure stay in the table, so it is emptied to make the count
      // below belong to this cut alone.
      dest.EmptyTable();
      std::vector<uint8_t> piece(full.begin(), full.begin() + size);
      const std::string error = StreamError(dest, piece, mode);
      size_t whole = 0;
      while (whole + 1 < recordEnds.size() && recordEnds[whole + 1] <= size) ++whole;
      // A cut is clean only at the end of the header or of a record. With the header ending at 54,
      // a cut at 54 loads nothing without an error, while a cut at 55 also loads nothing but must
      // raise.
      const bool atBoundary =
          size >= recordEnds[0] &&
          std::find(recordEnds.begin(), recordEnds.end(), size) != recordEnds.end();
      EXPECT_EQ(error.empty(), atBoundary) << "cut at " << size << ": " << error;
      EXPECT_EQ(dest.RecordCount(), static_cast<int32_t>(whole)) << "cut at " << size;
    }
  }
}

TEST_F(TableStreamTest, ValuesAreConvertedAndBlobsKeepToBlobFields) {
  // This table has no Obs and a Nome of ten characters, which "Dez letras" fills exactly. The load
  // matches fields by name, takes the text into the Nome of Books and leaves the memo empty.
  TDataCursor& shortNames = OpenTable(
      "Curtos", {Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 10)}, {}, {});
  Add(shortNames, 7, "Dez letras");
  TDataCursor& dest = Books("Destino");
  dest.LoadFromStream(shortNames.SaveToStream(Mode::Records), Mode::Records);
  EXPECT_EQ(Rows(dest), (std::vector<std::string>{"7|Dez letras|"}));

  // A string into the memo, and the memo into a string.
  const std::vector<uint8_t> textIntoMemo =
      TStreamBytes().Header(44300, 1).Descriptor(kTypeString, 11, "Obs").Text("texto", 11).Bytes;
  const std::vector<uint8_t> memoIntoText =
      TStreamBytes().Header(44300, 1).Descriptor(kTypeBlob, 8, "Nome").Blob("texto").Bytes;
  // The size promises nine bytes and only three follow.
  const std::vector<uint8_t> cutBlob = TStreamBytes()
                                           .Header(44300, 1)
                                           .Descriptor(kTypeBlob, 8, "Obs")
                                           .Put<uint8_t>(1)
                                           .Put<int32_t>(9)
                                           .Raw("abc", 3)
                                           .Bytes;
  // Only two of the four bytes of the blob size are present, so the size itself cannot be read.
  // That is reported differently from missing data.
  const std::vector<uint8_t> noBlobSize = TStreamBytes()
                                              .Header(44300, 1)
                                              .Descriptor(kTypeBlob, 8, "Obs")
                                              .Put<uint8_t>(1)
                                              .Put<uint16_t>(0)
                                              .Bytes;
  // The date is well formed, but the destination field is an integer and a date is not converted
  // to one.
  const std::vector<uint8_t> badDate = TStreamBytes()
                                           .Header(44300, 1)
                                           .Descriptor(kTypeDate, 4, "Codigo")
                                           .Put<uint8_t>(1)
                                           .Put<int32_t>(5)
                                           .Bytes;
  EXPECT_EQ(StreamError(dest, textIntoMemo, Mode::Records),
            "Invalid data value in stream data @Obs");
  EXPECT_EQ(StreamError(dest, memoIntoText, Mode::Records),
            "Invalid data value in stream data @Nome");
  EXPECT_EQ(StreamError(dest, cutBlob, Mode::Records),
            "Invalid BLOB data value in stream data @Obs");
  EXPECT_EQ(StreamError(dest, noBlobSize, Mode::Records),
            "Invalid BLOB field size in stream data @Obs");
  EXPECT_EQ(StreamError(dest, badDate, Mode::Records), "Invalid data value in stream data @Codigo");
  // A timestamp beyond every date, or no number at all, is no value for the text either.
  for (const double stamp : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
    const std::vector<uint8_t> badStamp = TStreamBytes()
                                              .Header(44300, 1)
                                              .Descriptor(kTypeTimeStamp, 8, "Nome")
                                              .Put<uint8_t>(1)
                                              .Put<double>(stamp)
                                              .Bytes;
    EXPECT_EQ(StreamError(dest, badStamp, Mode::Records), "Invalid data value in stream data @Nome")
        << stamp;
  }
  // The single row is the one loaded from the short table; none of the refused records left a
  // partial row behind.
  EXPECT_EQ(dest.RecordCount(), 1);
}

// A date or timestamp field of the same type takes the stream's bytes without a conversion: they
// are checked all the same, so no value outside the dialect's dates (nor NaN) is ever stored.
TEST_F(TableStreamTest, DatesAndTimestampsOutsideTheDialectsDatesAreRefusedInTheirOwnType) {
  TDataCursor& dest = OpenTable(
      "Datas", {Field("Dia", kTypeDate), Field("Quando", kTypeTimeStamp)}, {}, {});
  // Both builders make a stream of one record with one field, so the field named in the error can
  // only be the one under test.
  const auto stamp = [](double value) {
    return TStreamBytes()
        .Header(44300, 1)
        .Descriptor(kTypeTimeStamp, 8, "Quando")
        .Put<uint8_t>(1)
        .Put<double>(value)
        .Bytes;
  };
  const auto day = [](int32_t value) {
    return TStreamBytes()
        .Header(44300, 1)
        .Descriptor(kTypeDate, 4, "Dia")
        .Put<uint8_t>(1)
        .Put<int32_t>(value)
        .Bytes;
  };
  // Timestamps count milliseconds on the same day numbering as dates, so day 1 begins at 86400000.
  constexpr double kMSecsADay = 86400000.0;
  // The last two values sit just outside the range: 0.0 falls on day 0, and 3652060 days is the
  // first instant after the last day. NaN needs a check of its own kind, since ordered comparisons
  // with it are false and a test for "too small or too large" would let it through.
  for (const double value : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 0.0, 3652060 * kMSecsADay})
    EXPECT_EQ(StreamError(dest, stamp(value), Mode::Records),
              "Invalid data value in stream data @Quando")
        << value;
  // These are the same limits in whole days: 0 and 3652060 lie one step outside the accepted 1 to
  // 3652059.
  for (const int32_t value : {0, -5, 3652060, std::numeric_limits<int32_t>::max()})
    EXPECT_EQ(StreamError(dest, day(value), Mode::Records), "Invalid data value in stream data @Dia")
        << value;
  // A short field is no timestamp either.
  const std::vector<uint8_t> cut = TStreamBytes()
                                       .Header(44300, 1)
                                       .Descriptor(kTypeTimeStamp, 4, "Quando")
                                       .Put<uint8_t>(1)
                                       .Put<int32_t>(7)
                                       .Bytes;
  // The descriptor declares four bytes where a timestamp takes eight, so the type alone does not
  // qualify the value for a direct copy.
  EXPECT_EQ(StreamError(dest, cut, Mode::Records), "Invalid data value in stream data @Quando");
  EXPECT_EQ(dest.RecordCount(), 0);
  // The first and last days of the dialect load.
  EXPECT_EQ(StreamError(dest, stamp(kMSecsADay), Mode::Records), "");
  // One second into the last day is still accepted, so the upper limit covers times within that
  // day and not just its midnight.
  EXPECT_EQ(StreamError(dest, stamp(3652059 * kMSecsADay + 1000), Mode::Records), "");
  EXPECT_EQ(StreamError(dest, day(1), Mode::Records), "");
  EXPECT_EQ(StreamError(dest, day(3652059), Mode::Records), "");
  EXPECT_EQ(dest.RecordCount(), 4);
}

TEST_F(TableStreamTest, OlderStreamsHaveByteSizesAndNoHashes) {
  TDataCursor& dest = Books("Destino");
  // Fields are numbered from 1, so 2 is Nome. Taking the size from the table makes the stream's
  // text match the field exactly; it must also fit in one byte for the oldest layout below.
  const uint16_t nameSize = dest.GetFieldDefinitionByPos(2).DataSize;
  // 4.01: one-byte data sizes.
  const std::vector<uint8_t> v401 = TStreamBytes()
                                        .Header(40100, 2)
                                        .Descriptor(kTypeInteger, 4, "Codigo", true)
                                        .Descriptor(kTypeString, nameSize, "Nome", true)
                                        .Int(1)
                                        .Text("Velho", nameSize)
                                        .Bytes;
  dest.LoadFromStream(v401, Mode::Records);
  // 4.10: record headers without hashes; the hash is computed.
  const std::vector<uint8_t> v410 = TStreamBytes()
                                        .Header(41000, 2)
                                        .Descriptor(kTypeInteger, 4, "Codigo")
                                        .Descriptor(kTypeString, nameSize, "Nome")
                                        .RecordHeader(8, 77, nullptr, 0)
                                        .Int(2)
                                        .Text("Sem hash", nameSize)
                                        .Bytes;
  // The stream says record 8 with ID 77. The row still goes into the next slot, 2, while the ID is
  // kept.
  dest.LoadFromStream(v410, Mode::Copy);
  EXPECT_EQ(Rows(dest), (std::vector<std::string>{"1|Velho|", "2|Sem hash|"}));
  const std::vector<uint8_t> slot = Slot(dest, 2);
  EXPECT_EQ(LoadValue<int32_t>(slot.data() + kRecordIDOffset), 77);
  // The stream supplied no hash, so the stored one is compared with a fresh calculation over the
  // same slot.
  const auto computed = MD5DigestToBytes(dest.CalcRecordHash(slot.data()));
  EXPECT_TRUE(std::equal(computed.begin(), computed.end(), slot.begin() + kRecordHashOffset));
}

// Outside a cache table a deleted slot is on the free chain: a changes stream leaves it out.
TEST_F(TableStreamTest, AChangesStreamOfAPlainTableHoldsNoFreeSlots) {
  TDataCursor& source = FilledBooks("Origem");
  // An empty table of the same layout saves only its header and descriptors. Equality below
  // therefore means that neither the four live books nor the freed slot was written as a change.
  const std::vector<uint8_t> header = Books("Vazio").SaveToStream(Mode::Records);
  EXPECT_EQ(source.SaveToStream(Mode::Changes), header);
}

// An exclusive destination, which checks no hashes, refuses a record deleted meanwhile too.
TEST_F(TableStreamTest, AnExclusiveDestinationRefusesADeletedRecord) {
  TDataCursor& dest = FilledBooks("Destino");
  const uint16_t nameSize = dest.GetFieldDefinitionByPos(2).DataSize;
  // Status 1 asks for a deletion and 3 for a change; both address record 2, which FilledBooks has
  // already deleted.
  for (const uint8_t status : {uint8_t{1}, uint8_t{3}}) {
    // The temporary vector holding the hash bytes lives until the end of the full expression, so
    // its pointer stays valid while the header is appended.
    const std::vector<uint8_t> stream =
        TStreamBytes()
            .Header(44300, 2)
            .Descriptor(kTypeInteger, 4, "Codigo")
            .Descriptor(kTypeString, nameSize, "Nome")
            .RecordHeader(2, 2, std::vector<uint8_t>(16).data(), status)
            .Int(2)
            .Text("De volta", nameSize)
            .Bytes;
    EXPECT_EQ(StreamError(dest, stream, Mode::Changes), "code 8708") << int(status);
  }
  EXPECT_EQ(dest.RecordCount(), 4);
}

// Fixture for streams of changes. dest_ points to the table filled last, and the builders below
// take the field size and record hashes from it, so Fill has to come before them.
class ChangeStreamTest : public TableStreamTest {
 protected:
  // The base set-up runs first because Fill already opens a table.
  void SetUp() override {
    TableStreamTest::SetUp();
    Fill("Destino");
  }
  // A shared table of books 1 to 5 becomes the destination.
  void Fill(const std::string& name) {
    dest_ = &Books(name, false);
    for (int32_t code = 1; code <= 5; ++code) Add(*dest_, code, "Livro " + std::to_string(code));
    nameSize_ = dest_->GetFieldDefinitionByPos(2).DataSize;
  }
  // A changes stream of Codigo and Nome.
  TStreamBytes Changes() {
    // Obs is left out of these streams, so the expected rows keep the empty memo they were filled
    // with.
    TStreamBytes bytes;
    bytes.Header(44300, 2)
        .Descriptor(kTypeInteger, 4, "Codigo")
        .Descriptor(kTypeString, nameSize_, "Nome");
    return bytes;
  }
  // A change of record n to the code and name, carrying the record's hash.
  void Change(TStreamBytes& bytes, int32_t n, int32_t code, const std::string& name) {
    // The hash is that of the record as it stands now. Editing the record between this call and
    // the load makes the change out of date, and it is then refused.
    const std::vector<uint8_t> hash = Hash(*dest_, n);
    bytes.RecordHeader(n, 0, hash.data(), 3).Int(code).Text(name, nameSize_);
  }

  TDataCursor* dest_ = nullptr;
  uint16_t nameSize_ = 0;
};

TEST_F(ChangeStreamTest, DeletesChangesAndAppendsByRecordNumber) {
  // A record number other than 0 addresses an existing record of the destination, while 0 means
  // one the destination has never had. Status 1 with number 0 therefore has nothing to delete and
  // must not add a row.
  TStreamBytes bytes = Changes();
  const std::vector<uint8_t> hash5 = Hash(*dest_, 5);
  const std::vector<uint8_t> none(16, 0);
  bytes.RecordHeader(5, 0, hash5.data(), 1).Null().Null();               // record 5 deleted
  bytes.RecordHeader(0, 0, none.data(), 1).Int(4).Text("x", nameSize_);  // added and deleted again
  Change(bytes, 2, 20, "Mudado");
  bytes.RecordHeader(0, 0, none.data(), 3).Int(6).Text("Novo", nameSize_);
  dest_->LoadFromStream(bytes.Bytes, Mode::Changes);
  // The new book 6 comes fifth because it takes the slot freed by deleting record 5, which happens
  // earlier in the same stream. That is why slot 5 is read below.
  EXPECT_EQ(Rows(*dest_), (std::vector<std::string>{"1|Livro 1|", "20|Mudado|", "3|Livro 3|",
                                                    "4|Livro 4|", "6|Novo|"}));
  // The appended record's hash is its own.
  const std::vector<uint8_t> slot = Slot(*dest_, 5);
  const auto computed = MD5DigestToBytes(dest_->CalcRecordHash(slot.data()));
  EXPECT_TRUE(std::equal(computed.begin(), computed.end(), slot.begin() + kRecordHashOffset));
}

// What one run of the error callback was told. OldCode is the code held in the old record buffer,
// before the change.
struct TCacheCall {
  int32_t Number = 0;
  uint8_t Operation = 0;
  bool Retrying = false;
  uint16_t Code = 0;
  int32_t OldCode = 0;
};

// The script for the error callback and its log. Tests initialise it by position, so the order of
// the members matters. Responses needs at least one entry.
struct TCacheAnswers {
  std::vector<uint8_t> Responses;
  std::vector<TCacheCall> Calls;
  // On a retry the record's code becomes this.
  int32_t NewCode = 0;
  // Must be the cursor the callback is set on, since it is used to read and write that cursor's
  // record buffers.
  TDataCursor* Cursor = nullptr;
};

// Logs the call, then gives the next scripted response. It gets its state only through ClientData.
void AnswerCacheError(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                      uint8_t* RecordBuffer, uint8_t* OldRecordBuffer, const std::exception& E,
                      uint8_t OperationType, bool Retrying, uint8_t& Response) {
  auto& answers = *static_cast<TCacheAnswers*>(ClientData);
  EXPECT_EQ(RecordSize, answers.Cursor->RecordSize());
  // The response arrives already set to fail, so a callback that leaves it alone lets the error
  // stand.
  EXPECT_EQ(Response, TDataCursor::kCacheErrorFail);
  TCacheCall call{RecordNumber, OperationType, Retrying, ConvertExceptionToCode(E), 0};
  answers.Cursor->GetField(1, OldRecordBuffer, &call.OldCode);
  answers.Calls.push_back(call);
  // The current call is already in the log, so the first one picks index 0. Once the script runs
  // out its last entry repeats: with two responses, the third call gives min(3, 2) - 1 = 1.
  Response = answers.Responses[std::min(answers.Calls.size(), answers.Responses.size()) - 1];
  // A retry with the same data would fail again, so the code is replaced in the new record's
  // buffer before returning.
  if (Response == TDataCursor::kCacheErrorRetry)
    answers.Cursor->PutField(1, RecordBuffer, &answers.NewCode, false, false);
}

TEST_F(ChangeStreamTest, AFailedChangeAsksTheCallback) {
  // Record 2 takes record 1's code, then record 3 is renamed.
  struct TCase {
    // Skip drops the change to record 2 and goes on to record 3. Retry saves record 2 with code
    // 12, so the second response is never asked for and there is still one call. Fail and abort
    // both end the load before record 3 is renamed, the first with an engine error and the second
    // with EAbort.
    std::vector<uint8_t> Responses;
    std::vector<std::string> Rows;
    std::string Error;
    size_t Calls;
  } cases[] = {
      {{TDataCursor::kCacheErrorSkip},
       {"1|Livro 1|", "2|Livro 2|", "3|Renomeado|", "4|Livro 4|", "5|Livro 5|"},
       "",
       1},
      {{TDataCursor::kCacheErrorRetry, TDataCursor::kCacheErrorFail},
       {"1|Livro 1|", "12|Duplicado|", "3|Renomeado|", "4|Livro 4|", "5|Livro 5|"},
       "",
       1},
      {{TDataCursor::kCacheErrorFail},
       {"1|Livro 1|", "2|Livro 2|", "3|Livro 3|", "4|Livro 4|", "5|Livro 5|"},
       "9729",
       1},
      {{TDataCursor::kCacheErrorAbort},
       {"1|Livro 1|", "2|Livro 2|", "3|Livro 3|", "4|Livro 4|", "5|Livro 5|"},
       "abort",
       1},
  };
  int table = 0;
  for (const TCase& c : cases) {
    // A new table for each case keeps one case's changes out of the next. It must be filled before
    // the stream is built, because the changes take their hashes from it.
    Fill("Destino" + std::to_string(++table));
    TStreamBytes stream = Changes();
    Change(stream, 2, 1, "Duplicado");
    Change(stream, 3, 3, "Renomeado");
    // The cursor is given the address of this local, so the load has to run while it is in scope.
    TCacheAnswers answers{c.Responses, {}, 12, dest_};
    dest_->SetCacheErrorCallback(&answers, AnswerCacheError);
    std::string error;
    try {
      dest_->LoadFromStream(stream.Bytes, Mode::Changes);
    } catch (const EQDBEngineError& e) {
      error = std::to_string(e.ErrorCode());
    } catch (const EAbort&) {
      error = "abort";
    }
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(Rows(*dest_), c.Rows);
    // The log is indexed below, so a wrong count must stop the test here.
    ASSERT_EQ(answers.Calls.size(), c.Calls);
    EXPECT_EQ(answers.Calls[0].Number, 2);
    EXPECT_EQ(answers.Calls[0].Operation, TDataCursor::coChange);
    EXPECT_FALSE(answers.Calls[0].Retrying);
    EXPECT_EQ(answers.Calls[0].Code, QDB_KEYVIOL);
    // The old buffer still holds code 2 although the change asked for 1.
    EXPECT_EQ(answers.Calls[0].OldCode, 2);
  }
}

// A record another writer changed after the stream was made is refused (its hash moved), and
// one that is gone is refused too.
TEST_F(ChangeStreamTest, ARecordChangedOrDeletedMeanwhileIsRefused) {
  TStreamBytes bytes = Changes();
  Change(bytes, 2, 2, "Do fluxo");
  Change(bytes, 4, 4, "Do fluxo");
  // Both edits come after the stream is built, so its hash for record 2 is stale and its record 4
  // no longer exists.
  Rename(*dest_, 2, "Outro escritor");
  Remove(*dest_, 4);
  // The single skip answers both refusals, which lets the load finish and the second one be
  // logged.
  TCacheAnswers answers{{TDataCursor::kCacheErrorSkip}, {}, 0, dest_};
  dest_->SetCacheErrorCallback(&answers, AnswerCacheError);
  dest_->LoadFromStream(bytes.Bytes, Mode::Changes);
  ASSERT_EQ(answers.Calls.size(), 2u);
  EXPECT_EQ(answers.Calls[0].Code, QDB_KEYORRECDELETED);
  EXPECT_EQ(answers.Calls[1].Number, 4);
  EXPECT_EQ(answers.Calls[1].Code, QDB_KEYORRECDELETED);
  // The other writer's name survives, and record 4 is not brought back by the change addressed to
  // it.
  EXPECT_EQ(Rows(*dest_), (std::vector<std::string>{"1|Livro 1|", "2|Outro escritor|", "3|Livro 3|",
                                                    "5|Livro 5|"}));
}

}  // namespace
}  // namespace qdb
