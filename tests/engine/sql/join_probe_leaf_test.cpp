// Joins probing a target whose index has several levels, one probe for each outer row: the
// probes come in rising, falling and random key order, their equal keys run across leaves, and
// the index is changed between two probes by this process (another statement's cursor) and by
// another process. Each walk gives the rows a model of the tables gives and, where nothing
// changes, the rows of the same join read through its filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_session.h"
#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb::sql_testing {
namespace {

constexpr int32_t kTopics = 8000;
constexpr int32_t kKeys = 1200;

struct TTopic {
  int32_t Page = 0;
  std::optional<int32_t> Key{};
};

std::string Text(const std::optional<int32_t>& value) {
  return value ? std::to_string(*value) : "-";
}

class JoinProbeLeafTest : public PrepareTest {
 protected:
  // Topics (seq, pagina, chave) keyed on seq and indexed on chave in pages of 1 KB: 8,000 keys
  // make a tree of three levels, some keys have sixty topics (equal keys over leaves), some
  // topics no key, and the topics of page 5 are deleted.
  void MakeTopics(const std::string& name = "topico") {
    topics_.clear();
    std::mt19937 random(54);
    std::vector<TRow> rows;
    for (int32_t seq = 1; seq <= kTopics; ++seq) {
      TTopic topic{.Page = seq % 97};
      if (seq % 500 != 0) {
        // One topic in eight goes to a key that is a multiple of 100.
        const auto drawn = static_cast<int32_t>(random() % kKeys);
        topic.Key = drawn % 8 == 0 ? 100 * (1 + drawn % 11) : 1 + drawn;
      }
      topics_[seq] = topic;
      TRow row{seq, topic.Page};
      row.push_back(topic.Key ? TCell{*topic.Key} : TCell{});
      rows.push_back(row);
    }
    MakeTable(name,
              {.Fields = {Column("seq", kTypeInteger), Column("pagina", kTypeInteger),
                          Column("chave", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorChave", .Fields = {3}}},
               .Rows = rows,
               .IndexPageSize = 1024});
    Execute("DELETE FROM " + name + " WHERE pagina = 5");
    std::erase_if(topics_, [](const auto& entry) { return entry.second.Page == 5; });
  }

  // Items (codigo, chave) numbered in the order of their keys as given.
  void MakeItems(const std::vector<std::optional<int32_t>>& keys,
                 const std::string& name = "item") {
    items_ = keys;
    std::vector<TRow> rows;
    for (size_t i = 0; i < keys.size(); ++i)
      rows.push_back({static_cast<int32_t>(i + 1), keys[i] ? TCell{*keys[i]} : TCell{}});
    MakeTable(name, {.Fields = {Column("codigo", kTypeInteger), Column("chave", kTypeInteger)},
                       .Primary = {.Fields = {1}},
                       .Rows = rows});
  }

  // The model's rows of item `code` as the tables stand now, in the target's order (seq).
  std::vector<std::string> ItemRows(int32_t code, bool outer) const {
    const std::optional<int32_t>& key = items_[static_cast<size_t>(code - 1)];
    const std::string item = std::to_string(code) + "/" + Text(key);
    std::vector<std::string> rows;
    for (const auto& [seq, topic] : topics_)
      if (key && topic.Key == key)
        rows.push_back(item + "/" + std::to_string(seq) + "/" + std::to_string(topic.Page) + "/" +
                       Text(topic.Key));
    if (rows.empty() && outer) rows.push_back(item + "/-/-/-");
    return rows;
  }

  // A walk of the join, `between` called when the walk first stands on an item, after its first
  // row was read; the expected rows taken from the model as each item is first read.
  void Walk(TDataQuery& query, bool outer, const std::function<void(int32_t)>& between,
            std::vector<std::string>& rows, std::vector<std::string>& expected) {
    TSourceTable& driver = *query.SourceTables.front();
    TSourceTable& target = *query.SourceTables[1];
    int32_t last = 0;
    for (bool more = driver.FirstRecordRead(jtNone); more; more = driver.NextRecordRead()) {
      const int32_t code = std::stoi(CellText(driver, 1));
      std::string row = CellText(driver, 1) + "/" + CellText(driver, 2);
      for (uint16_t field = 1; field <= 3; ++field) row += "/" + CellText(target, field);
      rows.push_back(row);
      if (code == last) continue;
      last = code;
      const std::vector<std::string> item = ItemRows(code, outer);
      expected.insert(expected.end(), item.begin(), item.end());
      if (between) between(code);
    }
  }

  std::map<int32_t, TTopic> topics_;
  std::vector<std::optional<int32_t>> items_;
};

TEST_F(JoinProbeLeafTest, ProbesInAnyKeyOrderGiveTheFilterRoutesRows) {
  MakeTopics();
  // Keys 0 to 1,250 by fours: the multiples of 100 with their many topics, keys without topics
  // (0 and past 1,200), and one item without a key.
  std::vector<std::optional<int32_t>> rising;
  for (int32_t key = 0; key <= kKeys + 50; key += 4) rising.push_back(key);
  std::vector<std::optional<int32_t>> falling(rising.rbegin(), rising.rend());
  std::vector<std::optional<int32_t>> shuffled = rising;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(13));
  struct TCase {
    const char* order;
    std::vector<std::optional<int32_t>> keys;
  };
  const std::vector<TCase> cases = {
      {"rising", rising}, {"falling", falling}, {"random", shuffled}};
  for (const TCase& c : cases) {
    std::vector<std::optional<int32_t>> keys = c.keys;
    const size_t unkeyedAt = keys.size() / 2;
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(unkeyedAt), std::nullopt);
    const std::string items = std::string("item_") + c.order;
    MakeItems(keys, items);
    for (const bool outer : {false, true}) {
      const std::string text = "SELECT * FROM " + items + " i " +
                               (outer ? "LEFT OUTER JOIN" : "INNER JOIN") +
                               " topico t ON i.chave = t.chave NOJOINOPTIMIZE";
      SCOPED_TRACE(std::string(c.order) + ": " + text);
      TDataQuery& probed = *Prepare(text).DataQuery();
      const std::vector<std::string> rows = RunJoinedRows(probed);
      EXPECT_TRUE(EveryTargetProbed(probed));
      TDataQuery& filtered = *Prepare(text).DataQuery();
      EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
      EXPECT_FALSE(EveryTargetProbed(filtered));
      // The item without a key (which meets the topics without one, NULL being equal to NULL
      // here) is left to the filter route's answer above.
      std::vector<std::string> expected;
      for (int32_t code = 1; code <= static_cast<int32_t>(keys.size()); ++code)
        if (keys[static_cast<size_t>(code - 1)]) {
          const std::vector<std::string> item = ItemRows(code, outer);
          expected.insert(expected.end(), item.begin(), item.end());
        }
      std::vector<std::string> keyed = rows;
      const std::string unkeyed = std::to_string(unkeyedAt + 1) + "/-/";
      std::erase_if(keyed, [&](const std::string& row) { return row.starts_with(unkeyed); });
      EXPECT_EQ(keyed, expected);
    }
  }
}

TEST_F(JoinProbeLeafTest, KeysMovedByAnotherCursorBetweenTwoProbesAreSeen) {
  // Every tenth item, once read, has the topics of the keys just above it moved: some further
  // up, some far past every item, and new topics put on the next keys, so that the leaves the
  // coming probes start from split, merge and change hands.
  std::vector<std::optional<int32_t>> keys;
  for (int32_t key = 2; key <= kKeys; key += 3) keys.push_back(key);
  for (const bool probe : {true, false}) {
    SCOPED_TRACE(probe ? "probe" : "filter");
    const std::string topics = probe ? "topico_sondado" : "topico_filtrado";
    MakeTopics(topics);
    MakeItems(keys, "item_" + topics);
    std::mt19937 random(77);
    int32_t nextSeq = kTopics + 1;
    const auto move = [&](int32_t code) {
      if (code % 10 != 3) return;
      const int32_t key = *items_[static_cast<size_t>(code - 1)];
      std::vector<int32_t> near;
      for (const auto& [seq, topic] : topics_)
        if (topic.Key && *topic.Key > key && *topic.Key <= key + 60) near.push_back(seq);
      for (const int32_t seq : near) {
        const int32_t to =
            random() % 4 != 0 ? 5000 + seq : key + 1 + static_cast<int32_t>(random() % 60);
        Execute("UPDATE " + topics + " SET chave = " + std::to_string(to) +
                " WHERE seq = " + std::to_string(seq));
        topics_[seq].Key = to;
      }
      for (int32_t i = 0; i < 40; ++i, ++nextSeq) {
        const int32_t to = key + 1 + i % 4;
        Execute("INSERT INTO " + topics + " VALUES (" + std::to_string(nextSeq) + ", 1, " +
                std::to_string(to) + ")");
        topics_[nextSeq] = {.Page = 1, .Key = to};
      }
    };
    TDataQuery& query =
        *Prepare("SELECT * FROM item_" + topics + " i LEFT OUTER JOIN " + topics +
                 " t ON i.chave = t.chave")
             .DataQuery();
    PrepareJoinedRun(query);
    if (!probe) KeepJoinFilters(query);
    std::vector<std::string> rows;
    std::vector<std::string> expected;
    Walk(query, true, move, rows, expected);
    EXPECT_EQ(query.SourceTables[1]->Probed, probe);
    EXPECT_EQ(rows, expected);
  }
}

TEST_F(JoinProbeLeafTest, KeysMovedByAnotherProcessBetweenTwoRunsAreSeen) {
  // The items' keys rise from 505 and end on 500: each run's last probe stands near where the
  // next run's first one starts. Between the runs another process moves the topics of the keys
  // from 500 to 530 away and others onto them.
  MakeTopics();
  std::vector<std::optional<int32_t>> keys;
  for (int32_t key = 505; key <= 700; key += 5) keys.push_back(key);
  keys.push_back(500);
  MakeItems(keys);
  const std::string text = "SELECT * FROM item i LEFT OUTER JOIN topico t ON i.chave = t.chave";
  TQueryStatement& statement = Prepare(text);
  TDataQuery& query = *statement.DataQuery();
  storage_testing::THelperProcess other(folder_.Path(), CURSOR_HELPER_PATH);
  std::mt19937 random(31);
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    PrepareJoinedRun(query);
    std::vector<std::string> rows;
    std::vector<std::string> expected;
    Walk(query, true, {}, rows, expected);
    EXPECT_TRUE(query.SourceTables[1]->Probed);
    EXPECT_EQ(rows, expected);
    std::vector<int32_t> moved;
    for (const auto& [seq, topic] : topics_)
      if (topic.Key && *topic.Key >= 500 && *topic.Key <= 530) moved.push_back(seq);
    std::vector<int32_t> brought;
    for (const auto& [seq, topic] : topics_)
      if (topic.Key && *topic.Key > 800 && random() % 8 == 0) brought.push_back(seq);
    for (const int32_t seq : moved) {
      const int32_t to = 900 + static_cast<int32_t>(random() % 200);
      ASSERT_EQ(other.Ask("modifycode topico " + std::to_string(seq) + " " + std::to_string(to)),
                "ok");
      topics_[seq].Key = to;
    }
    for (const int32_t seq : brought) {
      const int32_t to = 500 + static_cast<int32_t>(random() % 31);
      ASSERT_EQ(other.Ask("modifycode topico " + std::to_string(seq) + " " + std::to_string(to)),
                "ok");
      topics_[seq].Key = to;
    }
  }
}

TEST_F(JoinProbeLeafTest, ALookupTablesKeysMovedByAnotherProcessBetweenTwoOuterRowsAreSeen) {
  // A lookup table of 40 topics, four on each of the keys 1 to 10, asked by the items' keys 1 to
  // 10 twice over: after each item of the first round another process moves the first topic of
  // the next key onto the item's key, so that the second round asks the same values again of a
  // table another workstation changed in between. Strict change detection: every read operation
  // looks for the other process's changes.
  topics_.clear();
  std::vector<TRow> rows;
  for (int32_t seq = 1; seq <= 40; ++seq) {
    topics_[seq] = {.Page = seq, .Key = 1 + (seq - 1) % 10};
    rows.push_back({seq, seq, *topics_[seq].Key});
  }
  MakeTable("consulta", {.Fields = {Column("seq", kTypeInteger), Column("pagina", kTypeInteger),
                                    Column("chave", kTypeInteger)},
                         .Primary = {.Fields = {1}},
                         .Secondary = {{.Name = "PorChave", .Fields = {3}}},
                         .Rows = rows});
  std::vector<std::optional<int32_t>> keys;
  for (int32_t round = 0; round < 2; ++round)
    for (int32_t key = 1; key <= 10; ++key) keys.push_back(key);
  MakeItems(keys);
  TDataQuery& query =
      *Prepare("SELECT * FROM item i LEFT OUTER JOIN consulta t ON i.chave = t.chave")
           .DataQuery();
  storage_testing::THelperProcess other(folder_.Path(), CURSOR_HELPER_PATH);
  PrepareJoinedRun(query);
  TDataSession& session = query.SourceTables[1]->DataCursor->DataSession();
  session.SetStrictChangeDetection(true);
  std::vector<std::string> read;
  std::vector<std::string> expected;
  Walk(
      query, true,
      [&](int32_t code) {
        if (code > 10) return;
        const int32_t seq = code % 10 + 1;
        ASSERT_EQ(other.Ask("modifycode consulta " + std::to_string(seq) + " " +
                            std::to_string(code)),
                  "ok");
        topics_[seq].Key = code;
      },
      read, expected);
  session.SetStrictChangeDetection(false);
  EXPECT_TRUE(query.SourceTables[1]->Probed);
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace qdb::sql_testing
