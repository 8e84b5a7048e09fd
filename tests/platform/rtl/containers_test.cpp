/*
 * Checks collections, string lists and streams of the runtime library. The first two share a rule:
 * a single change is reported at once, and changes between BeginUpdate and EndUpdate are reported
 * together, once, at the end. Entries records each call of Update and the string list test counts
 * OnChange to prove it. The stream tests follow the position through writes, seeks and short reads
 * in memory, then make a round trip through a temporary file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/collection.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace {

class Entry : public TCollectionItem {
 public:
  std::string text;
  void SetText(const std::string& value) {
    text = value;
    // Passes this item on to Update, which is how its text gets into the log of Entries.
    Changed(false);
  }
  void Assign(const TPersistent* source) override {
    if (auto* other = dynamic_cast<const Entry*>(source))
      SetText(other->text);
    else
      TCollectionItem::Assign(source);
  }
};

class Entries : public TCollection {
 public:
  std::vector<std::string> updates;

 protected:
  // Add and Insert create their items through this, so the casts to Entry in the tests hold.
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<Entry>(); }
  void Update(TCollectionItem* item) override {
    // A null item means that the list as a whole changed, logged as "*".
    updates.push_back(item ? static_cast<Entry*>(item)->text : "*");
  }
};

TEST(Collection, ChangesReportOnceOrOncePerBracket) {
  Entries list;
  auto* first = static_cast<Entry*>(list.Add());
  first->SetText("a");
  EXPECT_EQ(list.updates, (std::vector<std::string>{"*", "a"}));
  list.updates.clear();
  list.BeginUpdate();
  static_cast<Entry*>(list.Add())->SetText("b");
  static_cast<Entry*>(list.Insert(0))->SetText("c");
  // The list is c, a, b at this point, so "a" goes and c, b remain. None of these changes may be
  // reported before EndUpdate.
  list.Delete(1);
  EXPECT_TRUE(list.updates.empty());
  list.EndUpdate();
  EXPECT_EQ(list.updates, (std::vector<std::string>{"*"}));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(static_cast<Entry*>(list.Item(0))->text, "c");
  EXPECT_THROW(list.Item(2), EListError);
}

TEST(Collection, AssignCopiesEveryItemAndItemsKnowTheirPlace) {
  Entries source, copy;
  for (const char* text : {"x", "y", "z"}) static_cast<Entry*>(source.Add())->SetText(text);
  // An item already there must vanish: Assign replaces the content and does not append to it.
  static_cast<Entry*>(copy.Add())->SetText("old");
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(static_cast<Entry*>(copy.Item(2))->text, "z");
  // Moves z to the front, giving z, x, y, so the item deleted further down is x.
  copy.Item(2)->SetIndex(0);
  EXPECT_EQ(static_cast<Entry*>(copy.Item(0))->text, "z");
  EXPECT_EQ(copy.Item(0)->Index(), 0);
  EXPECT_NE(copy.FindItemID(copy.Item(1)->ID()), nullptr);
  delete copy.Item(1);  // an item destroyed leaves its collection
  EXPECT_EQ(copy.Count(), 2);
  TStringList not_a_collection;
  EXPECT_THROW(copy.Assign(&not_a_collection), EConvertError);
}

TEST(StringList, ChangeEventsAndText) {
  TStringList sql;
  int changes = 0;
  sql.OnChange = [&](TStringList*) { ++changes; };
  sql.Add("Select *");
  sql.Add("  From T05_AUTO ");
  EXPECT_EQ(changes, 2);
  // Each line ends with a line feed, the last one too, and the spaces around the text are kept.
  EXPECT_EQ(sql.Text(), "Select *\n  From T05_AUTO \n");
  sql.BeginUpdate();
  sql.Clear();
  sql.Add("Update T03_CONF ");
  sql.Add("Set T03_Skin = :P00 ");
  sql.EndUpdate();
  EXPECT_EQ(changes, 3);
  // All three kinds of line ending split the text, the empty line is kept, and the last line needs
  // no ending.
  sql.SetText("a\r\nb\rc\n\nd");
  EXPECT_EQ(sql.Lines(), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(sql.IndexOf("C"), 2);
  EXPECT_THROW(sql.Delete(9), EListError);
}

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream stream;
  stream.WriteBytes({1, 2, 3});
  EXPECT_EQ(stream.Position(), 3);
  // Seeking past the end is allowed; the stream grows only with the write, and bytes 3 and 4 are
  // filled with zeros.
  stream.Seek(5, TSeekOrigin::soBeginning);
  const uint8_t nine = 9;
  stream.WriteBuffer(&nine, 1);
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{1, 2, 3, 0, 0, 9})) << "the gap is zeros";
  uint8_t buffer[16];
  stream.Seek(-2, TSeekOrigin::soEnd);
  // Read may return less than asked, here the 2 bytes left and then 0 at the end, while ReadBuffer
  // raises unless it gets them all.
  EXPECT_EQ(stream.Read(buffer, 4), 2);
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  stream.SetPosition(1);
  EXPECT_THROW(stream.ReadBuffer(buffer, 9), EStreamError);
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2) << "a shorter stream pulls the position in";
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start, although its position is at the end here.
  copy.CopyFrom(stream, 0);
  EXPECT_EQ(copy.Bytes(), (std::vector<uint8_t>{1, 2}));
}

TEST(Streams, FileStreamRoundTrip) {
  const std::string path = ::testing::TempDir() + "/streams_test.bin";
  TMemoryStream out(std::vector<uint8_t>{'q', 'd', 'b'});
  out.SaveToFile(path);
  TMemoryStream in;
  in.LoadFromFile(path);
  EXPECT_EQ(in.Bytes(), out.Bytes());
  {
    // The inner block closes the file before it is removed.
    TFileStream file(path, TFileMode::fmOpenReadWrite);
    file.SetSize(1);
    EXPECT_EQ(file.Size(), 1);
  }
  std::remove(path.c_str());
  EXPECT_THROW(TFileStream(path, TFileMode::fmOpenRead), EStreamError);
}

}  // namespace
