// Shared fixture of the dataset tests: a table of people and a dataset over it, with an event
// log that records the dataset's events in the order they happen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/rtl/date_time.h"
#include "tests/platform/data/memory_dataset.h"

inline std::shared_ptr<MemoryTable> PeopleTable() {
  return std::make_shared<MemoryTable>(std::vector<MemoryColumn>{
      {"ID", ftInteger},
      {"NAME", ftString, 20},
      {"CITY", ftString, 20},
      {"AMOUNT", ftFloat},
      {"BORN", ftDate},
      {"ACTIVE", ftBoolean},
  });
}

struct Person {
  int id;
  std::string name, city;
  double amount;
};

// Appends rows through a dataset of their own, so the rows go through the framework's
// whole-record path.
inline void AddPeople(const std::shared_ptr<MemoryTable>& table,
                      const std::vector<Person>& people) {
  TMemoryDataSet writer(nullptr, table);
  writer.Open();
  for (const Person& p : people)
    writer.AppendRecord({p.id, p.name, p.city, p.amount,
                         Variant::FromDate(EncodeDate(2000, 1, p.id)), p.id % 2 == 1});
  writer.Close();
}

inline const std::vector<Person>& FivePeople() {
  static const std::vector<Person> people = {
      {1, "Ana", "Recife", 10.5},   {2, "Bruno", "Natal", 20}, {3, "Carla", "Recife", 30},
      {4, "Davi", "Olinda", 40.25}, {5, "Élida", "Natal", 50},
  };
  return people;
}

// Records every dataset event as its name.
class EventLog {
 public:
  void Attach(TDataSet& ds) {
    auto add = [this](const char* name) {
      return [this, name](TDataSet*) { events.push_back(name); };
    };
    ds.BeforeOpen = add("BeforeOpen");
    ds.AfterOpen = add("AfterOpen");
    ds.BeforeClose = add("BeforeClose");
    ds.AfterClose = add("AfterClose");
    ds.BeforeInsert = add("BeforeInsert");
    ds.AfterInsert = add("AfterInsert");
    ds.BeforeEdit = add("BeforeEdit");
    ds.AfterEdit = add("AfterEdit");
    ds.BeforePost = add("BeforePost");
    ds.AfterPost = add("AfterPost");
    ds.BeforeCancel = add("BeforeCancel");
    ds.AfterCancel = add("AfterCancel");
    ds.BeforeDelete = add("BeforeDelete");
    ds.AfterDelete = add("AfterDelete");
    ds.BeforeScroll = add("BeforeScroll");
    ds.AfterScroll = add("AfterScroll");
    ds.BeforeRefresh = add("BeforeRefresh");
    ds.AfterRefresh = add("AfterRefresh");
    ds.OnNewRecord = add("OnNewRecord");
  }
  std::vector<std::string> Take() { return std::exchange(events, {}); }
  std::vector<std::string> events;
};

// The names of the current field column, read record by record from the first.
inline std::vector<std::string> Column(TDataSet& ds, const std::string& field) {
  std::vector<std::string> values;
  ds.First();
  while (!ds.Eof()) {
    values.push_back(ds.FieldByName(field)->AsString());
    ds.Next();
  }
  return values;
}

// Five people in a table and a closed dataset over it. The event log is declared first so that
// it outlives the dataset, which reports its close.
class PeopleTest : public ::testing::Test {
 protected:
  PeopleTest() : table(PeopleTable()) {
    AddPeople(table, FivePeople());
    ds = std::make_unique<TMemoryDataSet>(nullptr, table);
  }
  TField* F(const char* name) { return ds->FieldByName(name); }
  std::string Name() { return ds->FieldByName("NAME")->AsString(); }

  std::shared_ptr<MemoryTable> table;
  EventLog log;
  std::unique_ptr<TMemoryDataSet> ds;
};
