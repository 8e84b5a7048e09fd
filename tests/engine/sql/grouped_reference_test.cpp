// Grouped and aggregate results over random rows (fixed seeds) against the same answers computed
// here: every aggregate, NULL keys and values, GROUP BY on several columns and on an expression,
// HAVING, ORDER BY over the groups, empty input and the one-row result, each with the groups held
// in memory and with a bound so low that they are written out and read back while the rows are
// read; and texts of a locale that compare equal with different bytes forming one group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/code_page.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

// One source row, as the reference reads it.
struct TSource {
  int32_t id = 0;
  std::optional<int32_t> g;
  std::optional<std::string> h;
  std::optional<int32_t> v;
  std::optional<double> f;
};

using TKey = std::vector<std::optional<std::string>>;

// What one group folds, in the order the rows are read.
struct TFold {
  int32_t rows = 0;
  int32_t values = 0;
  int64_t sum = 0;
  std::optional<int32_t> min, max;
  std::optional<std::string> minText, maxText;
  std::optional<double> floatSum;
  double vSum = 0, vSquares = 0;
};

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The select list every case reads after its key columns, and its answer for a fold.
const char* const kAggregates =
    "COUNT(*), COUNT(v), SUM(v), MIN(v), MAX(v), AVG(v), MIN(h), MAX(h), SUM(f), STDDEV(v)";

std::string AggregatesText(const TFold& fold) {
  const auto opt = [](const auto& value, auto text) { return value ? text(*value) : "NULL"; };
  const auto integer = [](int64_t value) { return std::to_string(value); };
  const auto same = [](const std::string& value) { return value; };
  std::string line = std::to_string(fold.rows) + "|" + std::to_string(fold.values) + "|";
  line += (fold.values > 0 ? integer(fold.sum) : "NULL") + "|";
  line += opt(fold.min, integer) + "|" + opt(fold.max, integer) + "|";
  line += (fold.values > 0 ? integer(fold.sum / fold.values) : "NULL") + "|";
  line += opt(fold.minText, same) + "|" + opt(fold.maxText, same) + "|";
  line += opt(fold.floatSum, Number) + "|";
  if (fold.values == 0) return line + "NULL";
  const double spread =
      std::max(0.0, fold.vSquares - fold.vSum * fold.vSum / fold.values);
  return line + Number(fold.values <= 1 ? 0 : std::sqrt(spread / (fold.values - 1)));
}

void Fold(TFold& fold, const TSource& row) {
  ++fold.rows;
  if (row.v) {
    ++fold.values;
    fold.sum += *row.v;
    fold.min = std::min(fold.min.value_or(*row.v), *row.v);
    fold.max = std::max(fold.max.value_or(*row.v), *row.v);
    fold.vSum += *row.v;
    fold.vSquares += static_cast<double>(*row.v) * *row.v;
  }
  if (row.h) {
    fold.minText = std::min(fold.minText.value_or(*row.h), *row.h);
    fold.maxText = std::max(fold.maxText.value_or(*row.h), *row.h);
  }
  if (row.f) fold.floatSum = fold.floatSum.value_or(0.0) + *row.f;
}

// One statement and the reference's way to its answer.
struct TShape {
  std::string keys;  // the select list's key columns, "" for a list of aggregates alone
  std::string rest;  // WHERE .. GROUP BY .. HAVING .. ORDER BY
  std::function<bool(const TSource&)> where;
  std::function<TKey(const TSource&)> key;
  std::function<bool(const TFold&)> having;
  // Orders answer rows (key, fold); none: the order of the keys, NULL first.
  std::function<bool(const std::pair<TKey, TFold>&, const std::pair<TKey, TFold>&)> order;
};

class GroupedReferenceTest : public PrepareTest {
 protected:
  // `count` rows from `seed`: g in 0..29, h one of twelve words, v in -1000..1000, f a multiple
  // of 1/8 (so that its sums are exact whatever their order); each NULL now and then.
  void MakeRows(uint32_t seed, int32_t count) {
    std::mt19937 random(seed);
    const auto pick = [&](int32_t low, int32_t high) {
      return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    static const char* const kWords[] = {"ana",  "bia",   "caio", "davi", "eva", "fabio",
                                         "gael", "helio", "iris", "joao", "ka",  "lia"};
    sources_.clear();
    std::vector<TRow> rows;
    for (int32_t id = 1; id <= count; ++id) {
      TSource s;
      s.id = id;
      if (pick(0, 9) != 0) s.g = pick(0, 29);
      if (pick(0, 9) != 0) s.h = kWords[pick(0, 11)];
      if (pick(0, 4) != 0) s.v = pick(-1000, 1000);
      if (pick(0, 4) != 0) s.f = pick(-4000, 4000) / 8.0;
      sources_.push_back(s);
      TRow row{id};
      row.push_back(s.g ? TCell(*s.g) : TCell());
      row.push_back(s.h ? TCell(*s.h) : TCell());
      row.push_back(s.v ? TCell(*s.v) : TCell());
      rows.push_back(row);
    }
    MakeTable("r", {.Fields = {Column("id", kTypeInteger), Column("g", kTypeInteger),
                               Column("h", kTypeString, 8), Column("v", kTypeInteger),
                               Column("f", kTypeFloat)},
                    .Rows = rows,
                    .Patch = [this](size_t row, TDataCursor& cursor, uint8_t* record) {
                      if (const auto& f = sources_[row].f)
                        cursor.PutField(5, record, &*f, false, false);
                    }});
  }

  std::vector<std::string> Expected(const TShape& shape) const {
    std::map<TKey, TFold> groups;
    for (const TSource& row : sources_)
      if (!shape.where || shape.where(row)) Fold(groups[shape.key ? shape.key(row) : TKey{}], row);
    // A list of aggregates alone answers one row, even over no rows.
    if (!shape.key && groups.empty()) groups[TKey{}] = TFold{};
    std::vector<std::pair<TKey, TFold>> answer;
    for (const auto& group : groups)
      if (!shape.having || shape.having(group.second)) answer.push_back(group);
    if (shape.order) std::stable_sort(answer.begin(), answer.end(), shape.order);
    std::vector<std::string> lines;
    for (const auto& [key, fold] : answer) {
      std::string line;
      for (const auto& part : key) line += (part ? *part : "NULL") + "|";
      lines.push_back(line + AggregatesText(fold));
    }
    return lines;
  }

  // The rows of the statement run with the groups' memory bounded by `heldBytes`.
  std::vector<std::string> Answer(const std::string& text, int64_t heldBytes) {
    TQueryStatement& statement = Prepare(text);
    statement.DataQuery()->GroupsHeldBytes = heldBytes;
    TDataCursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan));
    std::vector<std::string> lines;
    std::vector<uint8_t> row(result->RecordSize(), 0);
    std::vector<uint8_t> value(600, 0);
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      std::string line;
      for (uint16_t pos = 1; pos <= result->FieldCount(); ++pos) {
        const TFieldDefinition& field = result->GetFieldDefinitionByPos(pos);
        if (field.Hidden) continue;
        if (!line.empty()) line += "|";
        if (result->GetField(pos, row.data(), value.data())) {
          line += "NULL";
          continue;
        }
        const auto as = [&value](auto zero) {
          std::memcpy(&zero, value.data(), sizeof zero);
          return zero;
        };
        switch (field.DataType) {
          case kTypeInteger:
            line += std::to_string(as(int32_t{}));
            break;
          case kTypeLargeInt:
            line += std::to_string(as(int64_t{}));
            break;
          case kTypeFloat:
            line += Number(as(double{}));
            break;
          default:
            line += reinterpret_cast<const char*>(value.data());
        }
      }
      lines.push_back(line);
    }
    EXPECT_EQ(statement.RowsAffected, static_cast<int32_t>(lines.size()));
    directory_->FreeQueryStatement(&statement);
    return lines;
  }

  std::vector<TSource> sources_;
};

std::optional<std::string> TextOf(const std::optional<int32_t>& value) {
  return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}

// Integer keys ordered as numbers, NULL first, as the grouping index orders them.
int64_t Order(const std::optional<std::string>& key) {
  return key ? std::stoll(*key) : INT64_MIN;
}

TEST_F(GroupedReferenceTest, RandomRowsGroupAsTheReferenceDoes) {
  const auto byG = [](const TSource& s) { return TKey{TextOf(s.g)}; };
  const auto byNumbers = [](const auto& a, const auto& b) {
    return std::lexicographical_compare(
        a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
        [](const auto& x, const auto& y) { return Order(x) < Order(y); });
  };
  const std::vector<TShape> shapes = {
      {"g", "GROUP BY g", {}, byG, {}, byNumbers},
      // Texts order as their bytes (no locale): the reference's strings do the same.
      {"g, h", "GROUP BY g, h", {}, [](const TSource& s) { return TKey{TextOf(s.g), s.h}; }, {},
       [](const auto& a, const auto& b) {
         return std::make_tuple(Order(a.first[0]), a.first[1]) <
                std::make_tuple(Order(b.first[0]), b.first[1]);
       }},
      {"h", "WHERE v IS NOT NULL OR f > 0 GROUP BY h",
       [](const TSource& s) { return s.v.has_value() || s.f.value_or(0) > 0; },
       [](const TSource& s) { return TKey{s.h}; }, {}, {}},
      // A key computed from the row; the groups in the order of their counts, then their keys.
      {"id MOD 7 AS k", "GROUP BY k ORDER BY 2 DESC, k", {},
       [](const TSource& s) { return TKey{std::to_string(s.id % 7)}; }, {},
       [](const auto& a, const auto& b) {
         return std::make_tuple(-a.second.rows, Order(a.first[0])) <
                std::make_tuple(-b.second.rows, Order(b.first[0]));
       }},
      {"g", "GROUP BY g HAVING COUNT(v) > 40", {}, byG,
       [](const TFold& fold) { return fold.values > 40; }, byNumbers},
      {"g", "WHERE id < 0 GROUP BY g", [](const TSource&) { return false; }, byG, {}, byNumbers},
      {"", "WHERE g > 3", [](const TSource& s) { return s.g.value_or(0) > 3; }, {}, {}, {}},
      {"", "WHERE id < 0", [](const TSource&) { return false; }, {}, {}, {}},
  };
  for (const uint32_t seed : {7u, 2024u}) {
    MakeRows(seed, 1500);
    for (const TShape& shape : shapes) {
      const std::string text = "SELECT " + shape.keys + (shape.keys.empty() ? "" : ", ") +
                               kAggregates + " FROM r " + shape.rest;
      const std::vector<std::string> expected = Expected(shape);
      // Held whole; written out after every new group (each later row of a group then reads it
      // back from the table); written out now and then.
      for (const int64_t held : {int64_t{32} << 20, int64_t{1}, int64_t{3000}}) {
        SCOPED_TRACE(text + " (seed " + std::to_string(seed) + ", held " + std::to_string(held) +
                     ")");
        EXPECT_EQ(Answer(text, held), expected);
      }
    }
  }
}

// Under a locale, texts that differ only in their marks compare equal: one group, as the grouping
// index makes it, holding the first spelling met; held whole or written out at every group.
TEST_F(GroupedReferenceTest, TextsEqualUnderTheLocaleFormOneGroup) {
  Execute("CREATE TABLE palavras (id INTEGER, nome VARCHAR(10) LOCALE CODE 1046)");
  const std::vector<std::string> names = {"ação", "acao", "bola", "ação", "acão", "Bola", "bola"};
  for (size_t k = 0; k < names.size(); ++k)
    Execute(Utf8ToAnsi("INSERT INTO palavras VALUES (" + std::to_string(k + 1) + ", '" +
                       names[k] + "')"));
  const std::vector<std::string> expected = {Utf8ToAnsi("ação|4|5"), "bola|2|7",
                                             "Bola|1|6"};
  for (const int64_t held : {int64_t{32} << 20, int64_t{1}}) {
    SCOPED_TRACE(held);
    TQueryStatement& statement =
        Prepare("SELECT nome, COUNT(*), MAX(id) FROM palavras GROUP BY nome");
    statement.DataQuery()->GroupsHeldBytes = held;
    TDataCursor* result = nullptr;
    std::string plan;
    ASSERT_TRUE(statement.ExecuteStatement(result, {}, false, plan));
    std::vector<std::string> lines;
    std::vector<uint8_t> row(result->RecordSize(), 0);
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      char nome[16] = {};
      int32_t count = 0, last = 0;
      result->GetField(1, row.data(), nome);
      result->GetField(2, row.data(), &count);
      result->GetField(3, row.data(), &last);
      lines.push_back(std::string(nome) + "|" + std::to_string(count) + "|" +
                      std::to_string(last));
    }
    EXPECT_EQ(lines, expected);
    directory_->FreeQueryStatement(&statement);
  }
}

}  // namespace
}  // namespace qdb::sql_testing
