// The table component beside the bare cursor it binds, on one table of 100,000 rows:
//   TableScan/Dataset  TQDBTable First/Next to the end, reading Codigo, Preco and Titulo through
//                      the fields (AsInteger, AsFloat, and the text into one string kept across
//                      the rows, as the cursor's reads go into one buffer: it crosses from the
//                      engine's code page to UTF-8)
//   TableScan/Cursor   TDataCursor SetToBegin/GetNextRecord to the end, with GetField of the same
//                      three fields into plain buffers
// Both read the primary index's order. The ratio (dataset CPU time / cursor CPU time) is printed
// with the others by the reporter in filter_benchmarks.cpp: the binding's cost over the engine's.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "components/qdb_database.h"
#include "bench/component_startup.h"
#include "components/qdb_table.h"
#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/index_header.h"
#include "platform/data/field.h"

namespace qdb::bench {
namespace {

constexpr int32_t kRows = 100000;
constexpr uint16_t kTitleLength = 30;

TFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0) {
  TFieldDefinition field;
  field.FieldName = name;
  field.DataType = type;
  field.Length = length;
  return field;
}

// A title of exactly kTitleLength characters, some of them beyond ASCII (Windows-1252 bytes, as
// the engine stores them), so that every read converts.
std::string MakeTitle(std::mt19937& random) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ\xE1\xE7\xE3\xE9\xF5\xEA";
  std::string title(kTitleLength, ' ');
  for (char& c : title) c = kLetters[random() % (sizeof kLetters - 1)];
  return title;
}

// Itens: Codigo (integer, the primary key), Preco (float), Titulo (30), Autor (20), Ano
// (integer) and Ativo (boolean), filled from a fixed seed once for every run.
class TDatasetBenchTable {
 public:
  TDatasetBenchTable() {
    database_.SetDatabaseName("Bench");
    database_.SetDirectory(ScratchFolder("qdb_dataset_bench"));
    database_.Open();
    std::vector<TFieldDefinition> fields = {
        Field("Codigo", kTypeInteger),         Field("Preco", kTypeFloat),
        Field("Titulo", kTypeString, kTitleLength), Field("Autor", kTypeString, 20),
        Field("Ano", kTypeInteger),            Field("Ativo", kTypeBoolean)};
    for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    TIndexDefinitionSlots indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    TDataCursor* cursor = TDataCursor::Create(*database_.Handle());
    cursor->SetTableName("Itens");
    cursor->SetExclusive(true);
    cursor->CreateTable({}, fields, 0, indexes);
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    std::mt19937 random(20261212);
    for (int32_t codigo = 1; codigo <= kRows; ++codigo) {
      cursor->InitRecord(record.data());
      const double preco = static_cast<double>(random() % 100000) / 100.0;
      const std::string titulo = MakeTitle(random);
      const std::string autor = "Autor " + std::to_string(random() % 500);
      const int32_t ano = 1800 + static_cast<int32_t>(random() % 226);
      const int16_t ativo = static_cast<int16_t>(random() % 2);
      cursor->PutField(1, record.data(), &codigo, false, false);
      cursor->PutField(2, record.data(), &preco, false, false);
      cursor->PutField(3, record.data(), titulo.c_str(), false, false);
      cursor->PutField(4, record.data(), autor.c_str(), false, false);
      cursor->PutField(5, record.data(), &ano, false, false);
      cursor->PutField(6, record.data(), &ativo, false, false);
      cursor->AppendRecord(record.data(), {.RefreshFilter = false, .SetRecordHash = true});
    }
    cursor->CloseCursor(true);
    database_.Handle()->FreeDataCursor(cursor);
  }

  TQDBDatabase& Database() { return database_; }

 private:
  TComponentsStarted started_;
  TQDBDatabase database_;
};

TDatasetBenchTable& BenchTable() {
  static TDatasetBenchTable table;
  return table;
}

// What each scan adds up, so that no read is left out and both scans can be compared.
struct TScanSums {
  int64_t Codigos = 0;
  double Precos = 0;
  size_t TitleBytes = 0;
};

void ScanDataset(benchmark::State& state) {
  BenchTable();
  TQDBTable table;
  table.SetDatabaseName("Bench");
  table.SetTableName("Itens");
  table.Open();
  TField* codigo = table.FieldByName("Codigo");
  TField* preco = table.FieldByName("Preco");
  TField* titulo = table.FieldByName("Titulo");
  TScanSums sums;
  std::string text;
  for (auto _ : state) {
    sums = {};
    table.First();
    while (!table.Eof()) {
      sums.Codigos += codigo->AsInteger();
      sums.Precos += preco->AsFloat();
      titulo->GetTextData(text);
      sums.TitleBytes += text.size();
      table.Next();
    }
  }
  state.counters["codigos"] = static_cast<double>(sums.Codigos);
  state.counters["bytes"] = static_cast<double>(sums.TitleBytes);
}
BENCHMARK(ScanDataset)->Name("TableScan/Dataset")->Unit(benchmark::kMillisecond);

void ScanCursor(benchmark::State& state) {
  TDataDirectory& directory = *BenchTable().Database().Handle();
  TDataCursor* cursor = TDataCursor::Create(directory);
  cursor->SetTableName("Itens");
  cursor->OpenCursor();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  TScanSums sums;
  for (auto _ : state) {
    sums = {};
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      int32_t codigo = 0;
      double preco = 0;
      char titulo[kTitleLength + 1] = {};
      cursor->GetField(1, record.data(), &codigo);
      cursor->GetField(2, record.data(), &preco);
      cursor->GetField(3, record.data(), titulo);
      sums.Codigos += codigo;
      sums.Precos += preco;
      sums.TitleBytes += std::char_traits<char>::length(titulo);
    }
  }
  cursor->CloseCursor(true);
  directory.FreeDataCursor(cursor);
  state.counters["codigos"] = static_cast<double>(sums.Codigos);
  state.counters["bytes"] = static_cast<double>(sums.TitleBytes);
}
BENCHMARK(ScanCursor)->Name("TableScan/Cursor")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdb::bench
