// The table maintenance, transfer and index requests through a raw client: a created table's
// full-text stop words (the defaults for -1, none for 0); the rights each request needs, checked
// before the rest is read, with export and save open to a reader and a stream of changes needing
// insert, update and delete; file names held to the database folder; repair's stepped progress
// and log lines; a data-lost question answered both ways; a failing change of a stream asked
// about with the answer holding; streams and copies.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/storage/index_definition.h"
#include "tests/support/older_table_writer.h"
#include "tests/server/table_requests_fixture.h"

namespace qdb::server_test {
namespace {

// Packs one byte as an item of its own. Flags, modes and separator characters travel this way, so
// two flags are two items, not one of two bytes.
void PackByte(TMessageCodec& c, uint8_t value) { c.Pack(&value, 1); }

// Packs the longer requests by hand, item by item; the order of the Pack calls is the order in
// which the items travel. CreateTable, TextTransfer and LoadFromStream return just the result code
// and leave the rest of the answer, such as the position block, in the client's codec for the test
// to unpack. SaveToStream unpacks its answer itself.
class TableMaintenanceRequestsTest : public TableRequestsTest {
 protected:
  // The structure block of the fixture's layout: the primary index on the code, the full-text
  // index on the name.
  static void PackStructure(TMessageCodec& c) {
    const std::vector<TFieldDefinition> fields = Fields();
    c.PackWord(static_cast<uint16_t>(fields.size()));
    // One buffer serves the field images and, further down, the index images, so an index
    // definition also travels in kFieldDefinitionSize bytes.
    std::vector<uint8_t> image(kFieldDefinitionSize);
    for (const TFieldDefinition& field : fields) {
      // Cleared before each definition, so that bytes the encoder may leave alone can't carry over
      // from the definition before.
      std::fill(image.begin(), image.end(), 0);
      EncodeFieldDefinition(field, image.data(), true);
      c.Pack(image.data(), static_cast<int32_t>(image.size()));
    }
    PackByte(c, 0);
    TIndexDefinition primary = btree_testing::MakeIndex({.Fields = {kCodigo}, .Unique = true});
    // Just the key is set here; the rest keeps what a default-constructed definition holds.
    TIndexDefinition text;
    text.KeyFields[0] = kNome;
    text.KeyFieldCount = 1;
    for (const TIndexDefinition* index : {&primary, &text}) {
      std::fill(image.begin(), image.end(), 0);
      EncodeIndexDefinition(*index, image.data());
      c.Pack(image.data(), static_cast<int32_t>(image.size()));
    }
  }

  // Creates a table through a cursor handle of its own, so one client can create several in a row.
  // The count is packed as given and not derived from `words`: a test can send -1 or 0 with no
  // words, 2 with two words, or a count that the words after it don't match.
  int32_t CreateTable(TRawClient& client, const std::string& name, int32_t stopWordCount,
                      const std::vector<std::string>& words = {}) {
    // The handle comes from the server through the same client, so it must be in hand before this
    // request is packed.
    const int32_t cursor = NewCursor(client);
    return client.Request(REQUEST_CREATETABLE, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackString(name);
      PackByte(c, 0);  // Temporary
      c.PackInteger(0);
      c.PackWord(1);
      c.PackWord(0);
      PackByte(c, 0);  // Encrypted
      c.PackString("");
      c.PackString("criada de longe");
      c.PackInteger(4096);
      c.PackInteger(512);
      c.PackInteger(0);
      c.PackInteger(stopWordCount);
      for (const std::string& word : words) c.PackString(word);
      c.PackString("");
      c.PackString("");
      PackByte(c, 0);  // OverwriteExisting
      PackStructure(c);
    });
  }

  // A local cursor's view of a table's stop words.
  std::vector<std::string> StopWordsOf(const std::string& table) {
    // Goes through the test's own session, so what it finds is what the server stored in the
    // table, not what the server answered.
    TDataCursor* cursor = TDataCursor::Create(*directory_);
    cursor->SetTableName(table);
    cursor->OpenCursor();
    cursor->GetTextIndexParams();
    // Copied into a vector of its own, because the cursor is freed before the words are returned.
    std::vector<std::string> words = cursor->TextStopWords();
    directory_->FreeDataCursor(cursor);
    return words;
  }

  // The code and the name, as the local cursor defines them.
  std::vector<TFieldDefinition> Columns() const {
    // These come from local_, open on "Acervo", but they also fit a copy of that table, whose
    // fields have the same numbers.
    return {local_->GetFieldDefinitionByPos(kCodigo), local_->GetFieldDefinitionByPos(kNome)};
  }

  // Export and import take the same items in the same order, so `code` alone tells them apart.
  // Columns left out mean the code and the name; an empty vector is something else and sends a
  // column count of 0, which the import test uses to let the file's header name the columns.
  int32_t TextTransfer(TRawClient& client, int32_t cursor, const std::string& file,
                      uint16_t code = REQUEST_EXPORTTABLE,
                      std::optional<std::vector<TFieldDefinition>> columns = std::nullopt) {
    if (!columns) columns = Columns();
    return client.Request(code, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      PackPosition(c);
      c.PackString(file);
      PackByte(c, ',');
      c.PackWord(static_cast<uint16_t>(columns->size()));
      // The images follow their count in the order of `columns`; with no columns the loop packs
      // nothing and the date format comes right after the count.
      std::vector<uint8_t> image(kFieldDefinitionSize);
      for (const TFieldDefinition& field : *columns) {
        std::fill(image.begin(), image.end(), 0);
        EncodeFieldDefinition(field, image.data(), true);
        c.Pack(image.data(), static_cast<int32_t>(image.size()));
      }
      c.PackString("yyyy-mm-dd");
      c.PackString("hh:nn:ss");
      PackByte(c, '.');
      PackByte(c, 1);  // WriteHeaders
      PackByte(c, 0);  // SendProgress
    });
  }

  // SAVETOSTREAM (mode 0): the stream, empty on failure.
  std::vector<uint8_t> SaveToStream(TRawClient& client, int32_t cursor, int32_t& result) {
    result = client.Request(REQUEST_SAVETOSTREAM, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      PackPosition(c);
      PackByte(c, 0);
      PackByte(c, 0);
    });
    // A failed request is read no further: the size, the stream and the position block are
    // unpacked for result 0 alone.
    if (result != 0) return {};
    const int32_t size = client.Codec().UnpackInteger();
    std::vector<uint8_t> stream(static_cast<size_t>(size));
    client.Codec().Unpack(stream.data(), size);
    // The position block comes behind the stream; reading it here leaves the answer used up for
    // the caller.
    Position(client);
    return stream;
  }

  // Sends a stream with its size ahead of it and the mode behind it. The tests use mode 0 for a
  // table's records, 2 for a stream of changes and 3 for a mode the server refuses.
  int32_t LoadFromStream(TRawClient& client, int32_t cursor, const std::vector<uint8_t>& stream,
                         uint8_t mode) {
    return client.Request(REQUEST_LOADFROMSTREAM, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      PackPosition(c);
      c.PackInteger(static_cast<int32_t>(stream.size()));
      c.Pack(stream.data(), static_cast<int32_t>(stream.size()));
      PackByte(c, mode);
      PackByte(c, 0);
      // The last flag is SendErrors; at 0 no question comes back, so the result of Request is the
      // final one and no Converse loop is needed.
      PackByte(c, 0);
    });
  }
};

TEST_F(TableMaintenanceRequestsTest, CreatedTablesKeepTheDefaultStopWordsOrNoneOrTheirOwn) {
  auto client = Client();
  ASSERT_EQ(CreateTable(*client, "Padrao", -1), 0);
  ASSERT_EQ(CreateTable(*client, "Nenhuma", 0), 0);
  ASSERT_EQ(CreateTable(*client, "Propria", 2, {"DE", "DO"}), 0);
  EXPECT_FALSE(StopWordsOf("Padrao").empty());
  EXPECT_TRUE(StopWordsOf("Nenhuma").empty());
  EXPECT_EQ(StopWordsOf("Propria"), (std::vector<std::string>{"DE", "DO"}));
  // OverwriteExisting is packed as 0, so a name already taken is refused instead of replaced.
  EXPECT_EQ(CreateTable(*client, "Padrao", -1), QDB_TABLEEXISTS);
  // A stop-word count no request could hold.
  EXPECT_EQ(CreateTable(*client, "Demais", 0x7fffffff), QDB_UNCOMPRESS);
  // The refusal must come before the table is made: no data file is left under the name, and the
  // connection still answers the next request.
  EXPECT_FALSE(std::filesystem::exists(DataPath() + "Demais.dat"));
  EXPECT_TRUE(ServesOn(*client));
}

// Two users with fewer rights than "Admin" try the requests: the reader holds drRead, the writer
// drRead and drInsert. The result code shows which check came first, since a request cut short
// after its handle would otherwise fail for its missing items.
TEST_F(TableMaintenanceRequestsTest, EachRequestNeedsItsRightBeforeAnythingElseIsRead) {
  auto reader = Client("leitor", "pw");
  const int32_t cursor = OpenCursor(*reader);
  // Only the handle: a request refused for its right reads nothing after it.
  for (const uint16_t code : {REQUEST_CREATETABLE, REQUEST_ALTERTABLE, REQUEST_REPAIRTABLE,
                              REQUEST_EMPTYTABLE, REQUEST_DELETETABLE, REQUEST_RENAMETABLE,
                              REQUEST_OPTIMIZETABLE, REQUEST_COPYTABLE, REQUEST_IMPORTTABLE,
                              REQUEST_LOADFROMSTREAM, REQUEST_ADDSECONDARYINDEX,
                              REQUEST_DELETEINDEX})
    EXPECT_EQ(reader->Request(code, [&](TMessageCodec& c) { c.PackInteger(cursor); }),
              QDB_REMOTENOTAUTH)
        << code;
  // A stream saved to the client reads only; an export writes into the database's folder, which
  // needs the create right.
  EXPECT_EQ(TextTransfer(*reader, cursor, "acervo.txt"), QDB_REMOTENOTAUTH);
  EXPECT_FALSE(std::filesystem::exists(DataPath() + "acervo.txt"));
  int32_t result = -1;
  // Saved by the reader and sent again below by the writer, so this one stream serves both halves
  // of the test.
  const std::vector<uint8_t> stream = SaveToStream(*reader, cursor, result);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(stream.empty());

  // A stream of changes appends, changes and deletes: inserting alone is not enough.
  auto writer = Client("escritor", "pw");
  const int32_t target = OpenCursor(*writer);
  // The reader was refused on the handle alone. The writer's insert right lets the request be read
  // as far as the mode, which is packed behind the stream: mode 2 then needs change and delete
  // rights and is refused for them, while mode 3 is refused as a request that can't be read,
  // whatever the rights.
  EXPECT_EQ(LoadFromStream(*writer, target, stream, 2), QDB_REMOTENOTAUTH);
  EXPECT_EQ(LoadFromStream(*writer, target, stream, 3), QDB_UNCOMPRESS);
}

TEST_F(TableMaintenanceRequestsTest, FileNamesStayInTheDatabaseFolder) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  // The database folder is "biblioteca/" under the server's folder, so this absolute path and
  // "../fora.txt" name the same file, and the single check after the loop covers both. "a/b.txt"
  // would stay below the database folder and is refused all the same.
  const std::string outside = server_.Folder() + "fora.txt";
  for (const std::string& name : {outside, std::string("../fora.txt"), std::string("a/b.txt"),
                                  std::string("")})
    EXPECT_EQ(TextTransfer(*client, cursor, name), QDB_REMOTEINVREQUEST) << name;
  EXPECT_FALSE(std::filesystem::exists(outside));
  // A plain name passes with the same cursor and columns, which shows that the refusals above came
  // from the names.
  EXPECT_EQ(TextTransfer(*client, cursor, "dentro.txt"), 0);
}

TEST_F(TableMaintenanceRequestsTest, ImportAndExportTakeTheCursorsOwnColumns) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  // Sizes and types from the wire count for nothing: the field number names the column.
  std::vector<TFieldDefinition> columns = Columns();
  // The name is announced as a 2-byte integer although it holds up to 20 characters. The export
  // must still succeed, because FieldNum 2 is what picks the column.
  columns[1].DataSize = 2;
  columns[1].DataType = kTypeInteger;
  ASSERT_EQ(TextTransfer(*client, cursor, "ida.txt", REQUEST_EXPORTTABLE, columns), 0);
  Position(*client);
  // Makes an empty table of the same layout for the file to be read back into; with data copied as
  // well, the count of 10 below would prove nothing about the import.
  ASSERT_EQ(client->Request(REQUEST_COPYTABLE,
                            [&](TMessageCodec& c) {
                              c.PackInteger(cursor);
                              c.PackString("");
                              c.PackString("Volta");
                              PackByte(c, 1);
                              PackByte(c, 0);
                              PackByte(c, 0);  // no data
                            }),
            0);
  Position(*client);
  const int32_t target = OpenCursor(*client, "Volta");
  // Under the header line the file names its own columns.
  ASSERT_EQ(TextTransfer(*client, target, "ida.txt", REQUEST_IMPORTTABLE,
                        std::vector<TFieldDefinition>{}),
            0);
  EXPECT_EQ(Position(*client).RecordCount, 10);
  // The table has 4 fields, so number 99 names none; unlike a wrong size or type, a wrong number
  // ends the request.
  columns[1].FieldNum = 99;
  EXPECT_EQ(TextTransfer(*client, cursor, "ida.txt", REQUEST_EXPORTTABLE, columns),
            QDB_OUTOFRANGE);
}

TEST_F(TableMaintenanceRequestsTest, RepairSendsItsStepsAndLogLinesInOrder) {
  MakeClosedTable("Reparo", 5);
  auto client = Client();
  // The handle is not opened on the table: the repair takes the table's name in the request, and
  // MakeClosedTable has left no cursor of the test open on it.
  const int32_t cursor = NewCursor(*client);
  std::vector<uint16_t> types;
  std::vector<std::string> lines;
  const int32_t result = Converse(
      *client, REQUEST_REPAIRTABLE,
      [&](TMessageCodec& c) {
        c.PackInteger(cursor);
        c.PackString("Reparo");
        PackByte(c, 1);  // VerifyOnly
        PackByte(c, 0);
        PackByte(c, 1);  // SendProgress
        PackByte(c, 1);  // SendLog
        PackByte(c, 0);
      },
      [&](uint16_t type, TMessageCodec& codec) -> TCallbackAnswer {
        types.push_back(type);
        // Types 4 (a step) and 5 (a log line) both begin with a text, so it can be unpacked before
        // the type is looked at. Neither expects an answer: nullopt makes Converse receive the
        // next message without sending anything.
        std::string text;
        codec.UnpackString(text);
        if (type == 5) lines.push_back(text);
        return std::nullopt;
      });
  ASSERT_EQ(result, 0);
  // Once the last callback is through, the codec holds the final answer, whose first item after
  // the result is this flag.
  uint8_t found = 0;
  client->Codec().Unpack(&found, 1);
  EXPECT_EQ(found, 1);
  EXPECT_NE(std::find(types.begin(), types.end(), 4), types.end());
  EXPECT_FALSE(lines.empty());
  for (const uint16_t type : types) EXPECT_TRUE(type == 4 || type == 5) << type;
}

TEST_F(TableMaintenanceRequestsTest, AnUpgradeSendsItsStepsAndLogLinesInOrder) {
  using upgrade_testing::Int32Bytes;
  using upgrade_testing::TextBytes;
  // Describes a table of format version 3, with its last record ID equal to the highest ID among
  // its records. It is written straight to disk, because the engine's own CreateTable is not what
  // makes a table of the old format.
  upgrade_testing::TOldTable old;
  old.Version = 3;
  old.Scrambled = false;
  old.LastRecordID = 2;
  old.Fields = {{.Name = "Numero", .Type = kTypeInteger, .SubType = kSubTypeAutoInc},
                {.Name = "Nome", .Type = kTypeString, .Length = 20}};
  old.Records = {{.ID = 1, .Values = {Int32Bytes(1), TextBytes("Ana")}},
                 {.ID = 2, .Values = {Int32Bytes(2), TextBytes("Bia")}}};
  upgrade_testing::WriteOldTable(DataPath(), "Velho", old);
  auto client = Client();
  const int32_t cursor = NewCursor(*client);
  std::vector<std::string> lines;
  int32_t steps = 0;
  const int32_t result = Converse(
      *client, REQUEST_UPGRADETABLE,
      [&](TMessageCodec& c) {
        c.PackInteger(cursor);
        c.PackString("Velho");
        PackByte(c, 1);  // SendProgress
        PackByte(c, 1);  // SendLog
      },
      [&](uint16_t type, TMessageCodec& codec) -> TCallbackAnswer {
        std::string text;
        codec.UnpackString(text);
        if (type == 5) lines.push_back(text);
        if (type == 4) ++steps;
        EXPECT_TRUE(type == 4 || type == 5) << type;
        return std::nullopt;
      });
  ASSERT_EQ(result, 0);
  EXPECT_GT(steps, 0);
  // Stops the test when lines are missing, since front() below needs at least one.
  ASSERT_GE(lines.size(), 2u);
  // A search that may match at position 0 alone is a test for a prefix; the time that follows
  // differs from run to run and is left out of the comparison.
  EXPECT_EQ(lines.front().rfind("Upgrade of table Velho to version 4.00 started at", 0), 0u);
  const auto repair = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Repair of table Velho started at", 0) == 0;
  });
  EXPECT_NE(repair, lines.end()) << "the repair that fills the indexes follows the upgrade";
  // Opening the table the ordinary way and finding both records shows that the upgrade kept the
  // data as well as reporting its steps.
  TDataCursor* upgraded = TDataCursor::Create(*directory_);
  upgraded->SetTableName("Velho");
  upgraded->OpenCursor();
  EXPECT_EQ(upgraded->RecordCount(), 2);
  directory_->FreeDataCursor(upgraded);
}

TEST_F(TableMaintenanceRequestsTest, ADataLostAnswerDecidesWhetherAUniqueIndexIsBuilt) {
  // Codes 1, 2 and 4 share the name "Igual" and code 3 has "Outro", so a unique index on the name
  // can keep two records: one "Igual" and the "Outro".
  MakeClosedTable("Duplos", 4, {"Igual", "Igual", "Outro", "Igual"});
  auto client = Client();
  const int32_t cursor = OpenCursor(*client, "Duplos", true);
  ASSERT_NE(cursor, 0);
  const std::vector<uint8_t> image = UniqueNameIndexImage();
  // Stopping comes first because it leaves the four records in place for the second round. The
  // other way round, the duplicates would already be gone and the index built.
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "continue" : "stop");
    int32_t asked = 0;
    const int32_t result = Converse(
        *client, REQUEST_ADDSECONDARYINDEX,
        [&](TMessageCodec& c) {
          c.PackInteger(cursor);
          PackPosition(c);
          c.Pack(image.data(), static_cast<int32_t>(image.size()));
          PackByte(c, 1);  // SendProgress
          PackByte(c, 1);  // SendDataLost
        },
        [&](uint16_t type, TMessageCodec& codec) -> TCallbackAnswer {
          // Type 2 is progress and takes no answer; type 6 is the question, and the server waits
          // for its answer before going on.
          if (type == 2) return std::nullopt;
          EXPECT_EQ(type, 6);
          ++asked;
          uint8_t cause = 0;
          codec.Unpack(&cause, 1);
          EXPECT_EQ(cause, 1);  // a key violation
          // Converse calls this after the handler has returned, so it keeps its own copy of goOn.
          return [goOn](TMessageCodec& c) {
            PackByte(c, goOn ? 1 : 0);
            PackByte(c, 0);
          };
        });
    EXPECT_GE(asked, 1);
    // Stopped, the build ends with the key violation it was stopped on (the engine's own tests
    // show the files left as they were); let go on, one record of each name stays.
    if (!goOn) {
      EXPECT_EQ(result, QDB_KEYVIOL);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(Position(*client).RecordCount, 2);
  }
}

TEST_F(TableMaintenanceRequestsTest, A424ClientsIndexIsBuiltWithoutTheDataLostQuestion) {
  MakeClosedTable("Duplos", 4, {"Igual", "Igual", "Outro", "Igual"});
  // The version the client announces, 42400 for 4.24, decides which items the server expects: the
  // request below ends after SendProgress, and a 4.25 flag would be one item too many.
  auto client = Client("Admin", kAdminPassword, 42400);
  const int32_t cursor = OpenCursor(*client, "Duplos", true);
  ASSERT_NE(cursor, 0);
  const std::vector<uint8_t> image = UniqueNameIndexImage();
  // Counts callbacks of whatever type: with progress off and no question possible, none may come.
  int32_t callbacks = 0;
  const int32_t result = Converse(
      *client, REQUEST_ADDSECONDARYINDEX,
      [&](TMessageCodec& c) {
        c.PackInteger(cursor);
        PackPosition(c);
        c.Pack(image.data(), static_cast<int32_t>(image.size()));
        PackByte(c, 0);  // SendProgress; no SendDataLost before 4.25
      },
      [&](uint16_t, TMessageCodec&) -> TCallbackAnswer {
        ++callbacks;
        return std::nullopt;
      });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(Position(*client).RecordCount, 2) << "without a question every loss is accepted";
}

TEST_F(TableMaintenanceRequestsTest, AStreamSavedFromOneTableLoadsIntoAnEmptyCopy) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  // The copy takes the layout and indexes but no records, so the 10 records counted later can have
  // come from the stream alone.
  ASSERT_EQ(client->Request(REQUEST_COPYTABLE,
                            [&](TMessageCodec& c) {
                              c.PackInteger(cursor);
                              c.PackString("");
                              c.PackString("Vazia");
                              PackByte(c, 1);  // CopyIndexes
                              PackByte(c, 0);
                              PackByte(c, 0);  // CopyData
                            }),
            0);
  int32_t result = -1;
  const std::vector<uint8_t> stream = SaveToStream(*client, cursor, result);
  ASSERT_EQ(result, 0);
  const int32_t copy = OpenCursor(*client, "Vazia", true);
  ASSERT_NE(copy, 0);
  ASSERT_EQ(LoadFromStream(*client, copy, stream, 0), 0);
  EXPECT_EQ(Position(*client).RecordCount, 10);
  // Emptying needs no more than the handle; the same cursor stays usable, and its position block
  // now reports no records.
  EXPECT_EQ(client->Request(REQUEST_EMPTYTABLE, [&](TMessageCodec& c) { c.PackInteger(copy); }),
            0);
  EXPECT_EQ(Position(*client).RecordCount, 0);
}

TEST_F(TableMaintenanceRequestsTest, AFailingChangeOfAStreamIsAskedAboutAndItsAnswerHolds) {
  MakeClosedTable("Livre", 5);
  std::vector<uint8_t> stream;
  // Kept outside the block because the callback needs the record size after the source cursor has
  // been freed.
  int32_t recordSize = 0;
  {
    // Cached updates on a local cursor: code 3 made 10, a key the table gains after the cache was
    // filled, and name 5 changed.
    TDataCursor* source = TDataCursor::Create(*directory_);
    source->SetTableName("Livre");
    source->OpenCursor();
    recordSize = source->RecordSize();
    // A reference to a cursor that belongs to `source`, so the stream has to be saved before
    // `source` is freed.
    TDataCursor& cache = source->GetCachedUpdatesCursor();
    // Finds a row of the cache by its code, then gives it a new code and name. The key is a zeroed
    // record with the code filled in; the current record is loaded before the fields are set, so
    // the other fields keep their values.
    const auto change = [&](int32_t code, int32_t newCode, const char* name) {
      std::vector<uint8_t> key(static_cast<size_t>(recordSize), 0);
      cache.PutField(kCodigo, key.data(), &code, false, false);
      std::vector<uint8_t> record(key.size(), 0);
      ASSERT_TRUE(cache.Find(key.data(), {}, record.data()));
      cache.GetCurrentRecord(record.data(), true);
      cache.PutField(kCodigo, record.data(), &newCode, false, false);
      cache.PutField(kNome, record.data(), name, false, false);
      cache.ModifyRecord(record.data(), {.UnlockIt = true, .RefreshFilter = true});
    };
    // Appended through `source` and not through the cache, so the table itself holds code 10 when
    // the cached change of 3 to 10 is applied and runs into it.
    std::vector<uint8_t> added(static_cast<size_t>(recordSize), 0);
    const int32_t ten = 10;
    source->PutField(kCodigo, added.data(), &ten, false, false);
    source->PutField(kNome, added.data(), "Nome10", false, false);
    source->AppendRecord(added.data(), {.RefreshFilter = true, .SetRecordHash = true});
    change(3, 10, "Colide");
    // Keeps its code and changes the name alone, so it can be applied; its "Quinto" in the final
    // list shows that the load went on past the skipped change.
    change(5, 5, "Quinto");
    stream = cache.SaveToStream(TDataCursor::TStreamMode::Changes);
    directory_->FreeDataCursor(source);
  }
  auto client = Client();
  const int32_t cursor = OpenCursor(*client, "Livre", true);
  int32_t asked = 0;
  const int32_t result = Converse(
      *client, REQUEST_LOADFROMSTREAM,
      [&](TMessageCodec& c) {
        c.PackInteger(cursor);
        PackPosition(c);
        c.PackInteger(static_cast<int32_t>(stream.size()));
        c.Pack(stream.data(), static_cast<int32_t>(stream.size()));
        PackByte(c, 2);  // Mode: changes
        PackByte(c, 0);
        PackByte(c, 1);  // SendErrors
      },
      [&](uint16_t type, TMessageCodec& codec) -> TCallbackAnswer {
        EXPECT_EQ(type, 8);
        ++asked;
        std::vector<uint8_t> record(static_cast<size_t>(recordSize));
        EXPECT_EQ(codec.Unpack(record.data(), recordSize), recordSize);  // new
        // Unpacks over the new record, so `record` ends up holding the old one. That is why the
        // code read next is 3 and not the 10 the change wanted.
        EXPECT_EQ(codec.Unpack(record.data(), recordSize), recordSize);  // old
        int32_t code = 0;
        // local_ is open on "Acervo", but "Livre" has the same fields, so it can read the code out
        // of this record.
        local_->GetField(kCodigo, record.data(), &code);
        EXPECT_EQ(code, 3);
        codec.UnpackInteger();  // the record number
        // Starts at a value other than coChange, so an item that fails to arrive can't pass for
        // the expected operation.
        uint8_t operation = 0xFF;
        codec.Unpack(&operation, 1);
        EXPECT_EQ(operation, TDataCursor::coChange);
        return [](TMessageCodec& c) { PackByte(c, TDataCursor::kCacheErrorSkip); };
      });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(asked, 1);
  // The server's session still holds "Livre" open exclusively. Closing the connection and sweeping
  // the session frees that cursor, so that StoredNames can open the table.
  client.reset();
  ASSERT_NO_FATAL_FAILURE(SweepDeadSessions());
  const std::vector<std::string> names = StoredNames("Livre");
  // In order of code, 1 to 5 and then 10: code 3 keeps "Nome3" because its change was skipped,
  // code 5 has its new name, and code 10 is still the row appended locally, not "Colide".
  EXPECT_EQ(names,
            (std::vector<std::string>{"Nome1", "Nome2", "Nome3", "Nome4", "Quinto", "Nome10"}));
}

TEST_F(TableMaintenanceRequestsTest, ACopyFromA434ClientTakesTheData) {
  auto client = Client("Admin", kAdminPassword, 43400);
  const int32_t cursor = OpenCursor(*client);
  ASSERT_EQ(client->Request(REQUEST_COPYTABLE,
                            [&](TMessageCodec& c) {
                              c.PackInteger(cursor);
                              c.PackString("");
                              c.PackString("Copia");
                              PackByte(c, 1);  // CopyIndexes
                              PackByte(c, 0);  // SendProgress; no CopyData before 4.35
                            }),
            0);
  Position(*client);
  // The answer to the copy says nothing here of the new table's contents, so a local cursor counts
  // them: all 10 records came along although the request had no CopyData item to ask for them.
  TDataCursor* copy = TDataCursor::Create(*directory_);
  copy->SetTableName("Copia");
  copy->OpenCursor();
  EXPECT_EQ(copy->RecordCount(), 10);
  directory_->FreeDataCursor(copy);
}

}  // namespace
}  // namespace qdb::server_test
