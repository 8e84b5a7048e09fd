// The crash tests' workstation: lends items as the lending screen does, and checks a folder
// after a crash. One run, one action, chosen by the arguments:
//
//   create F                 three tables in folder F: Itens (Codigo unique, Emprestado),
//                            Emprestimos (Numero unique, Item) and Linhas (Numero unique, Item,
//                            an index on Item), with 200 items none lent
//   lend F FIRST COUNT [STOP TORN [pause|hold]]
//                            loans FIRST .. FIRST + COUNT - 1, each a transaction (a loan, its
//                            line, the item's flag set to the loan's number) committed with a
//                            forced flush and then acknowledged on stdout ("ack N"), after a
//                            "ready" once the tables are open; with STOP the
//                            fault point is armed before the last loan's commit (STOP 0: counted
//                            only, and "writes W" is printed after it); with pause, each loan
//                            waits for a line "N I" on stdin, its tables staying open in
//                            between, and is loan N of item I; with hold, the last loan's commit
//                            is held at write STOP instead of stopped: "held" is printed there,
//                            and the commit goes on once a line comes on stdin
//   powerlend F FIRST COUNT STOP COPIES
//                            lend's loans with a power cut: every file flushed to the disk is
//                            copied into folder COPIES as it stands then, and the fault point is
//                            armed for the whole run (STOP 0: counted only, "writes W" printed
//                            after the last loan)
//   hold F                   opens Emprestimos shared and answers "count" lines with
//                            "count N changed C", read under the table's read lock
//   recover F                opens the database and starts a transaction: "recovered N", the
//                            journals it rolled back
//   check F                  "loans L lines N verified V halfwritten H unopenable U lookups K"
//                            and "max M" (the highest loan): V is 1 when every table verifies
//                            clean; H counts loans without their line or flag and lines or
//                            flags without their loan; K counts rows a scan finds that the
//                            unique index misses
//   numbers F                "numbers N1 N2 ...": the number of every loan there, ascending
//   as UID ...               any of these run as system user (and group) UID
// An engine error ends any of them with the lines "error CODE" and "message TEXT".
//   extra F                  a fourth table, Extra (Codigo unique, Valor), with 50 rows
//   old F                    a table of the older format 3, Velho (the upgrade tests' books)
//   backup F B               Itens, Emprestimos and Linhas backed up into file B
//   replace F OP STEP IMAGE [B]
//                            one operation that writes table files anew, with the fault point
//                            armed at every step (STEP 0: counted only, "steps S" printed after
//                            it) and, unless IMAGE is "-", the power cut's image of F kept in
//                            folder IMAGE; "done" once it returned. OP: optimize (Linhas
//                            reorganised), alter (Linhas gains a third field), addindex
//                            (Emprestimos gains an index on Item), rebuild (Linhas' index file
//                            deleted, made anew at its open, its indexes deleted and added
//                            again), restore (the backup B restored),
//                            createover (Extra made anew, three fields and no rows), upgrade
//                            (Velho upgraded to the current format)
//   shape F                  "linhas L indexes I extra E rows R extraverified V velho F N W":
//                            Linhas' field count, Emprestimos' index count, Extra's field and row
//                            counts, whether Extra verifies, Velho's format (its major version),
//                            row count and whether it verifies (-1 for what does not open)
// The item of loan N is item (N - 1) mod 200 + 1, so items are lent again and again; an item's
// flag holds the number of its latest loan.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_type_rules.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/fault_point.h"
#include "engine/storage/rollback_journal.h"
#include "tests/engine/storage/helper_commands.h"
#include "tests/support/older_table_writer.h"

using namespace qdb;

namespace {

constexpr int32_t kItems = 200;

TFieldDefinition IntegerField(uint16_t number, const char* name) {
  TFieldDefinition field;
  field.FieldNum = number;
  field.FieldName = name;
  field.DataType = kTypeInteger;
  return field;
}

TIndexDefinition UniqueOn(uint16_t field, const char* name) {
  TIndexDefinition index;
  index.IndexName = name;
  index.KeyFields[0] = field;
  index.KeyFieldCount = 1;
  index.KeyUnique = true;
  return index;
}

class TLibrary {
 public:
  explicit TLibrary(const std::string& folder)
      : directory_(storage_testing::OpenHelperDirectory(folder)) {
    directory_->DataSession()->SetForceBufferFlush(false);
  }

  TDataDirectory& Directory() { return *directory_; }

  TDataCursor& Open(const std::string& name, bool exclusive = false) {
    TDataCursor* cursor = TDataCursor::Create(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    try {
      cursor->OpenCursor();
    } catch (...) {
      directory_->FreeDataCursor(cursor);
      throw;
    }
    return *cursor;
  }
  void Close(TDataCursor& cursor) { directory_->FreeDataCursor(&cursor); }

  void Create(const std::string& name, std::vector<TFieldDefinition> fields, bool itemIndex) {
    TIndexDefinitionSlots indexes{};
    indexes[0] = UniqueOn(1, "");
    if (itemIndex) {
      indexes[1].IndexName = "PorItem";
      indexes[1].KeyFields[0] = 2;
      indexes[1].KeyFieldCount = 1;
    }
    TDataCursor* cursor = TDataCursor::Create(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(true);
    cursor->CreateTable({}, fields, itemIndex ? 1 : 0, indexes);
    directory_->FreeDataCursor(cursor);
  }

 private:
  TDataDirectory* directory_;
};

std::vector<uint8_t> Row(TDataCursor& cursor, int32_t first, int32_t second) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.PutField(1, record.data(), &first, false, false);
  cursor.PutField(2, record.data(), &second, false, false);
  return record;
}

int32_t FieldOf(TDataCursor& cursor, const std::vector<uint8_t>& record, uint16_t field) {
  int32_t value = 0;
  if (cursor.GetField(field, record.data(), &value)) return 0;  // null
  return value;
}

// Every row in physical order as (field 1, field 2).
std::vector<std::pair<int32_t, int32_t>> Scan(TDataCursor& cursor) {
  std::vector<std::pair<int32_t, int32_t>> rows;
  cursor.SetIndexPos(kPhysicalOrderPos);
  cursor.SetToBegin();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  while (cursor.GetNextRecord(record.data()) == 0)
    rows.emplace_back(FieldOf(cursor, record, 1), FieldOf(cursor, record, 2));
  return rows;
}

// Whether the unique index finds the row whose field 1 holds Key.
bool Lookup(TDataCursor& cursor, int32_t key) {
  cursor.SetIndexPos(0);
  std::vector<uint8_t> record = Row(cursor, key, 0);
  return cursor.Find(record.data(), {.SearchFieldCount = 1}, record.data());
}

int Create(const std::string& folder) {
  TLibrary library(folder);
  library.Create("Itens", {IntegerField(1, "Codigo"), IntegerField(2, "Emprestado")}, false);
  library.Create("Emprestimos", {IntegerField(1, "Numero"), IntegerField(2, "Item")}, false);
  library.Create("Linhas", {IntegerField(1, "Numero"), IntegerField(2, "Item")}, true);
  TDataCursor& items = library.Open("Itens", true);
  for (int32_t code = 1; code <= kItems; ++code) {
    std::vector<uint8_t> record = Row(items, code, 0);
    items.AppendRecord(record.data(), {.SetRecordHash = true});
  }
  library.Close(items);
  std::cout << "ok" << std::endl;
  return 0;
}

int Lend(const std::string& folder, int32_t first, int32_t count, int32_t stop, bool torn,
         bool pause, bool hold, const std::string& copies = {}) {
  TLibrary library(folder);
  TDataCursor& loans = library.Open("Emprestimos");
  TDataCursor& lines = library.Open("Linhas");
  TDataCursor& items = library.Open("Itens");
  std::cout << "ready" << std::endl;
  const bool powerCut = !copies.empty();
  if (powerCut) {
    KeepFlushedCopies(copies);
    ArmFaultPoint(stop == 0 ? std::numeric_limits<int32_t>::max() : stop, false);
  }
  for (int32_t k = 0; k < count; ++k) {
    int32_t number = first + k;
    int32_t item = (number - 1) % kItems + 1;
    if (pause && !(std::cin >> number >> item)) return 0;
    library.Directory().StartTransaction();
    std::vector<uint8_t> loan = Row(loans, number, item);
    loans.AppendRecord(loan.data(), {.SetRecordHash = true});
    std::vector<uint8_t> line = Row(lines, number, item);
    lines.AppendRecord(line.data(), {.SetRecordHash = true});
    std::vector<uint8_t> flag = Row(items, item, 0);
    items.SetIndexPos(0);
    if (!items.Find(flag.data(), {.SearchFieldCount = 1}, flag.data())) return 3;
    items.GetCurrentRecord(flag.data(), true);
    items.PutField(2, flag.data(), &number, false, false);
    items.ModifyRecord(flag.data(), {.UnlockIt = true});
    const bool last = k == count - 1;
    if (last && stop > 0 && hold) {
      HoldAtFaultPoint(stop, [] {
        std::cout << "held" << std::endl;
        std::string line;
        std::getline(std::cin >> std::ws, line);
      });
    } else if (last && stop >= 0 && !powerCut) {
      ArmFaultPoint(stop == 0 ? std::numeric_limits<int32_t>::max() : stop, torn);
    }
    library.Directory().CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
    if (last && stop == 0) std::cout << "writes " << FaultPointWrites() << std::endl;
    if (!powerCut) DisarmFaultPoint();
    std::cout << "ack " << number << std::endl;
  }
  return 0;
}

int Hold(const std::string& folder) {
  TLibrary library(folder);
  TDataCursor& loans = library.Open("Emprestimos");
  return storage_testing::AnswerCommands([&](const std::string&) {
    const bool changed = loans.DataTable()->ReadLockTable() == TTableChange::Changed;
    const int32_t count = loans.DataTable()->RecordCount();
    loans.DataTable()->ReadUnlockTable();
    return "count " + std::to_string(count) + " changed " + (changed ? "1" : "0");
  });
}

int Recover(const std::string& folder) {
  TLibrary library(folder);
  // Opening the database looks first; a transaction's start looks again.
  library.Directory().StartTransaction();
  library.Directory().RollbackTransaction();
  std::cout << "recovered " << library.Directory().Journal()->Recoveries() << std::endl;
  return 0;
}

int Check(const std::string& folder) {
  TLibrary library(folder);
  int unopenable = 0;
  int lookups = 0;
  std::map<std::string, std::vector<std::pair<int32_t, int32_t>>> rows;
  for (const char* name : {"Itens", "Emprestimos", "Linhas"}) {
    try {
      TDataCursor& cursor = library.Open(name);
      rows[name] = Scan(cursor);
      for (const auto& [key, value] : rows[name])
        if (!Lookup(cursor, key)) ++lookups;
      library.Close(cursor);
    } catch (const EQDBEngineError&) {
      ++unopenable;
    }
  }
  bool verified = true;
  for (const char* name : {"Itens", "Emprestimos", "Linhas"}) {
    TDataCursor* cursor = TDataCursor::Create(library.Directory());
    cursor->SetTableName(name);
    cursor->SetExclusive(true);
    try {
      verified = cursor->RepairTable({.VerifyOnly = true}) && verified;
    } catch (const EQDBEngineError&) {
      verified = false;
    }
    library.Directory().FreeDataCursor(cursor);
  }
  std::map<int32_t, int32_t> loans(rows["Emprestimos"].begin(), rows["Emprestimos"].end());
  std::map<int32_t, int32_t> lines(rows["Linhas"].begin(), rows["Linhas"].end());
  std::map<int32_t, int32_t> latest;  // item -> its latest loan
  int half = 0;
  int32_t highest = 0;
  for (const auto& [number, item] : loans) {
    auto line = lines.find(number);
    if (line == lines.end() || line->second != item) ++half;
    latest[item] = std::max(latest[item], number);
    highest = std::max(highest, number);
  }
  for (const auto& [number, item] : lines)
    if (loans.count(number) == 0) ++half;
  for (const auto& [code, flag] : rows["Itens"]) {
    const auto found = latest.find(code);
    if (flag != (found == latest.end() ? 0 : found->second)) ++half;
  }
  std::cout << "loans " << loans.size() << " lines " << lines.size() << " verified "
            << (verified ? 1 : 0) << " halfwritten " << half << " unopenable " << unopenable
            << " lookups " << lookups << " max " << highest << std::endl;
  return 0;
}

int Numbers(const std::string& folder) {
  TLibrary library(folder);
  TDataCursor& loans = library.Open("Emprestimos");
  std::vector<int32_t> numbers;
  for (const auto& [number, item] : Scan(loans)) numbers.push_back(number);
  library.Close(loans);
  std::sort(numbers.begin(), numbers.end());
  std::cout << "numbers";
  for (const int32_t number : numbers) std::cout << " " << number;
  std::cout << std::endl;
  return 0;
}

TIndexDefinition OnItem(const char* name) {
  TIndexDefinition index;
  index.IndexName = name;
  index.KeyFields[0] = 2;
  index.KeyFieldCount = 1;
  return index;
}

int Extra(const std::string& folder) {
  TLibrary library(folder);
  library.Create("Extra", {IntegerField(1, "Codigo"), IntegerField(2, "Valor")}, false);
  TDataCursor& extra = library.Open("Extra", true);
  for (int32_t code = 1; code <= 50; ++code) {
    std::vector<uint8_t> record = Row(extra, code, code * 7);
    extra.AppendRecord(record.data(), {.SetRecordHash = true});
  }
  library.Close(extra);
  std::cout << "ok" << std::endl;
  return 0;
}

int Old(const std::string& folder) {
  upgrade_testing::WriteOldTable(folder, "Velho", upgrade_testing::Books(3, false));
  std::cout << "ok" << std::endl;
  return 0;
}

int Backup(const std::string& folder, const std::string& backup) {
  TLibrary library(folder);
  return library.Directory().Backup(backup, "", 0, {"Itens", "Emprestimos", "Linhas"}) ? 0 : 1;
}

// The table's structure as AlterTable takes it.
struct TStructure {
  TNewTableSettings Settings;
  std::vector<TFieldDefinition> Fields;
  uint8_t NumberOfIndexes = 0;
  TIndexDefinitionSlots Indexes{};
};

TStructure StructureOf(TDataCursor& cursor) {
  TStructure structure;
  structure.Settings.LocaleID = cursor.LocaleID();
  structure.Settings.IndexPageSize = cursor.IndexPageSize();
  structure.Settings.BlobBlockSize = cursor.BlobBlockSize();
  structure.Settings.LastAutoIncID = cursor.LastAutoIncID();
  for (uint16_t i = 1; i <= cursor.PhysicalFieldCount(); ++i)
    structure.Fields.push_back(*cursor.GetPhysicalFieldDefinitionByPos(i));
  structure.NumberOfIndexes = cursor.IndexCount();
  for (uint8_t i = 0; i <= cursor.IndexCount(); ++i)
    structure.Indexes[i] = *cursor.GetIndexDefinition(i);
  structure.Indexes[kTextIndexSlot] = *cursor.GetIndexDefinition(kTextIndexSlot);
  return structure;
}

TDataCursor& Exclusive(TLibrary& library, const std::string& name) {
  TDataCursor* cursor = TDataCursor::Create(library.Directory());
  cursor->SetTableName(name);
  cursor->SetExclusive(true);
  return *cursor;
}

int Replace(const std::string& folder, const std::string& operation, int32_t step,
            const std::string& image, const std::string& backup) {
  TLibrary library(folder);
  library.Directory().DataSession()->DataEngine()->TempTablesInDataDirectory = true;
  TStructure linhas;
  {
    TDataCursor& cursor = library.Open("Linhas", true);
    linhas = StructureOf(cursor);
    library.Close(cursor);
  }
  if (image != "-") KeepFolderImage(folder, image);
  ArmFaultPointAtEveryStep(step);
  if (operation == "optimize") {
    TDataCursor& cursor = Exclusive(library, "Linhas");
    cursor.OptimizeTable("", false, false);
    library.Close(cursor);
  } else if (operation == "alter") {
    linhas.Fields.push_back(IntegerField(3, "Prazo"));
    TDataCursor& cursor = Exclusive(library, "Linhas");
    cursor.AlterTable(linhas.Settings, {}, linhas.Fields, linhas.NumberOfIndexes, linhas.Indexes);
    library.Close(cursor);
  } else if (operation == "addindex") {
    TDataCursor& cursor = library.Open("Emprestimos", true);
    cursor.AddSecondaryIndex(OnItem("PorItem"), {});
    library.Close(cursor);
  } else if (operation == "rebuild") {
    // As the reorganisation screen does: the index file deleted, made anew at the open.
    DisarmFaultPoint();
    std::filesystem::remove(folder + "Linhas" +
                            library.Directory().DataSession()->DataEngine()->IndexExtension);
    ArmFaultPointAtEveryStep(step);
    TDataCursor& cursor = library.Open("Linhas", true);
    cursor.DeleteAllIndexes();
    cursor.AddPrimaryIndex(linhas.Indexes[0], {});
    cursor.AddSecondaryIndex(linhas.Indexes[1], {});
    library.Close(cursor);
  } else if (operation == "restore") {
    if (!library.Directory().Restore(backup, {"Itens", "Emprestimos", "Linhas"})) return 1;
  } else if (operation == "createover") {
    TIndexDefinitionSlots indexes{};
    indexes[0] = UniqueOn(1, "");
    TDataCursor& cursor = Exclusive(library, "Extra");
    cursor.CreateTable({.OverwriteExisting = true},
                       std::vector<TFieldDefinition>{IntegerField(1, "Codigo"),
                                                     IntegerField(2, "Valor"),
                                                     IntegerField(3, "Novo")},
                       0, indexes);
    library.Close(cursor);
  } else if (operation == "upgrade") {
    TDataCursor& cursor = Exclusive(library, "Velho");
    cursor.UpgradeTable(false, false);
    library.Close(cursor);
  } else {
    return 2;
  }
  if (step == 0) std::cout << "steps " << FaultPointWrites() << std::endl;
  DisarmFaultPoint();
  std::cout << "done" << std::endl;
  return 0;
}

int Shape(const std::string& folder) {
  TLibrary library(folder);
  const auto count = [&](const std::string& name, const std::function<int(TDataCursor&)>& what) {
    try {
      TDataCursor& cursor = library.Open(name);
      const int value = what(cursor);
      library.Close(cursor);
      return value;
    } catch (const EQDBEngineError&) {
      return -1;
    }
  };
  const int linhas = count("Linhas", [](TDataCursor& c) { return c.PhysicalFieldCount(); });
  const int indexes = count("Emprestimos", [](TDataCursor& c) { return c.IndexCount(); });
  const int extra = count("Extra", [](TDataCursor& c) { return c.PhysicalFieldCount(); });
  const int rows = count("Extra", [](TDataCursor& c) { return static_cast<int>(Scan(c).size()); });
  int verified = -1;
  TDataCursor& cursor = Exclusive(library, "Extra");
  try {
    verified = cursor.RepairTable({.VerifyOnly = true}) ? 1 : 0;
  } catch (const EQDBEngineError&) {
    verified = -1;
  }
  library.Close(cursor);
  int format = -1;
  TDataCursor& old = Exclusive(library, "Velho");
  try {
    format = old.VersionNum().front() - '0';
  } catch (const EQDBEngineError&) {
    format = -1;
  }
  library.Close(old);
  const int oldRows = count("Velho", [](TDataCursor& c) { return c.DataTable()->RecordCount(); });
  int oldVerified = -1;
  TDataCursor& checked = Exclusive(library, "Velho");
  try {
    oldVerified = checked.RepairTable({.VerifyOnly = true}) ? 1 : 0;
  } catch (const EQDBEngineError&) {
    oldVerified = -1;
  }
  library.Close(checked);
  std::cout << "linhas " << linhas << " indexes " << indexes << " extra " << extra << " rows "
            << rows << " extraverified " << verified << " velho " << format << " " << oldRows
            << " " << oldVerified << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // "as UID ...": the rest run as another system user, as a workstation of another user would.
  if (args.size() >= 2 && args[0] == "as") {
    const auto user = static_cast<uid_t>(std::stoul(args[1]));
    if (setgid(static_cast<gid_t>(user)) != 0 || setuid(user) != 0) return 3;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) return 2;
  const std::string& action = args[0];
  const std::string& folder = args[1];
  try {
    if (action == "create") return Create(folder);
    if (action == "lend" && args.size() >= 4)
      return Lend(folder, std::stoi(args[2]), std::stoi(args[3]),
                  args.size() >= 5 ? std::stoi(args[4]) : -1, args.size() >= 6 && args[5] == "1",
                  args.size() >= 7 && args[6] == "pause", args.size() >= 7 && args[6] == "hold");
    if (action == "powerlend" && args.size() >= 6)
      return Lend(folder, std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]), false, false,
                  false, args[5]);
    if (action == "hold") return Hold(folder);
    if (action == "recover") return Recover(folder);
    if (action == "check") return Check(folder);
    if (action == "numbers") return Numbers(folder);
    if (action == "extra") return Extra(folder);
    if (action == "old") return Old(folder);
    if (action == "backup" && args.size() >= 3) return Backup(folder, args[2]);
    if (action == "replace" && args.size() >= 5)
      return Replace(folder, args[2], std::stoi(args[3]), args[4],
                     args.size() >= 6 ? args[5] : std::string());
    if (action == "shape") return Shape(folder);
  } catch (const EQDBEngineError& e) {
    std::cout << "error " << e.ErrorCode() << std::endl << "message " << e.what() << std::endl;
    return 1;
  }
  return 2;
}
