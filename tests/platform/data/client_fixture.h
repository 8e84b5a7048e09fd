// Fixture of the client dataset and provider tests: a source dataset shaped like a join of the
// readers and classes tables, which records what a provider asks of it — the statements it is
// told to run with their parameters, the transaction calls, the command text and parameters of
// a fetch — and answers with rows affected and re-read rows the test sets up.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/client_dataset.h"
#include "platform/data/params.h"
#include "platform/data/provider.h"
#include "tests/platform/data/memory_dataset.h"

struct RecordedStatement {
  std::string sql;
  std::vector<std::pair<std::string, Variant>> params;  // name and value, in order
};

class TRecordingSource : public TMemoryDataSet {
 public:
  TRecordingSource(TComponent* owner, std::shared_ptr<MemoryTable> table)
      : TMemoryDataSet(owner, std::move(table)), params_(this) {}
  ~TRecordingSource() override { Close(); }

  std::vector<RecordedStatement> statements;
  std::vector<std::string> transaction_calls;  // "start", "commit", "rollback"
  bool in_outer_transaction = false;
  std::deque<int> rows_affected;  // per statement; 1 once the queue is empty
  std::string command_text;
  // Rows a "select" answers with (a table of the same columns), when set.
  std::shared_ptr<MemoryTable> reread;
  std::function<bool(TUpdateKind, TDataSet*)> update_record;
  TParams& SourceParams() { return params_; }

  std::string PSGetTableName() override { return "T04_LEIT"; }
  void PSSetCommandText(const std::string& text) override { command_text = text; }
  TParams* PSGetParams() override { return &params_; }
  void PSSetParams(TParams* params) override {
    params_.Assign(params);
    Close();
  }
  bool PSInTransaction() override { return in_outer_transaction; }
  void PSStartTransaction() override { transaction_calls.push_back("start"); }
  void PSEndTransaction(bool commit) override {
    transaction_calls.push_back(commit ? "commit" : "rollback");
  }
  bool PSUpdateRecord(TUpdateKind kind, TDataSet* delta) override {
    return update_record ? update_record(kind, delta) : false;
  }
  int PSExecuteStatement(const std::string& sql, TParams* params,
                         std::unique_ptr<TDataSet>* result_set) override {
    RecordedStatement statement{sql, {}};
    for (int i = 0; params != nullptr && i < params->Count(); ++i)
      statement.params.emplace_back(params->Items(i)->Name(), params->Items(i)->Value());
    statements.push_back(statement);
    if (result_set != nullptr && reread) {
      auto result = std::make_unique<TMemoryDataSet>(nullptr, reread);
      result->Open();
      *result_set = std::move(result);
    }
    if (rows_affected.empty()) return 1;
    const int rows = rows_affected.front();
    rows_affected.pop_front();
    return rows;
  }

 private:
  TParams params_;
};

inline std::vector<MemoryColumn> ReaderColumns() {
  return {
      {"T04_NumLeitor", ftInteger}, {"T04_Leitor", ftString, 40, true}, {"T04_NumTurma", ftInteger},
      {"T16_Turma", ftString, 30},  {"T04_Observacao", ftMemo},         {"T04_Exclusao", ftDate},
  };
}

// Three readers in a source, a provider on it and a closed client dataset on the provider.
// The source's AfterOpen flags its fields as the list screens do: every field {pfInUpdate},
// the key {pfInUpdate, pfInKey}, and the class name (from the joined table) none.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : table(std::make_shared<MemoryTable>(ReaderColumns())) {
    TMemoryDataSet writer(nullptr, table);
    writer.Open();
    writer.AppendRecord({1, "Bruno", 10, "5A", "first", Variant::Null()});
    writer.AppendRecord({2, "Álvaro", 10, "5A", Variant::Null(), Variant::Null()});
    writer.AppendRecord({3, "Ângela", 20, "6B", "third", Variant::Null()});
    writer.Close();
    source = std::make_unique<TRecordingSource>(nullptr, table);
    source->AfterOpen = [](TDataSet* ds) {
      for (TField* field : ds->Fields()) field->SetProviderFlags({pfInUpdate});
      ds->FieldByName("T04_NumLeitor")->SetProviderFlags({pfInUpdate, pfInKey});
      ds->FieldByName("T16_Turma")->SetProviderFlags({});
    };
    provider = std::make_unique<TDataSetProvider>();
    provider->SetDataSet(source.get());
    provider->SetOptions({poAutoRefresh, poAllowCommandText});
    provider->SetUpdateMode(upWhereKeyOnly);
    client = std::make_unique<TClientDataSet>();
    client->SetProvider(provider.get());
  }
  TField* F(const char* name) { return client->FieldByName(name); }
  bool LocateReader(int number) { return client->Locate("T04_NumLeitor", Variant(number), {}); }
  void EditName(int number, const std::string& name) {
    ASSERT_TRUE(LocateReader(number));
    client->Edit();
    F("T04_Leitor")->SetAsString(name);
    client->Post();
  }

  std::shared_ptr<MemoryTable> table;
  std::unique_ptr<TRecordingSource> source;
  std::unique_ptr<TDataSetProvider> provider;
  std::unique_ptr<TClientDataSet> client;
};
