// TTableReorganisation: the work behind the reorganisation screen, without its controls. It
// checks and repairs the table files, rebuilds every index from the schema's definitions
// (app/schema), counts the records, recomputes the items' lent and reserved flags from the loan
// and reservation tables and moves photo paths into the program's photo folders.
//
// The fifteen boxes (ReorganisationBoxes) are the screen's check boxes, processed in their order;
// "Movimentação" covers T11_MOVI and then T13_MOVM. For each ticked box: exclusive access to the
// table is taken first (without it the index file stays and the box fails), the table verified
// and, when damaged, its index file deleted and the table repaired with a forced index rebuild
// up to three times. A table with the primary and named indexes of its schema definition (T03_CONF
// none) is then optimised: every index built anew in a whole new table that takes the old one's
// place in one crash-safe step, so a kill or a power cut leaves the table as it was or wholly
// reorganised. One with other indexes has them deleted and the schema's added. Each table's
// problems are reported on their own and never stop the others. Counting, flags and photos run
// whatever was ticked.
//
// Old columns: T11_NumLeitor and T11_Data are dropped only when every loan line above 0 has its
// header in T13_MOVM (the upgrade that moves them there may have stopped); otherwise they stay
// and a message says so.
//
// Messages go through TDM::MyMessage. Requires DM connected on the program folder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/schema/application_tables.h"

class TDM;
class TForm;

namespace qdb {
class TQDBTable;
}

struct TReorganisationBox {
  std::string Caption;
  std::vector<schema::TTableId> Tables;  // two for "Movimentação"
};

// The fifteen boxes in the order they are processed.
const std::vector<TReorganisationBox>& ReorganisationBoxes();

enum class TBoxStatus { None, Ok, Error };

struct TBoxResult {
  TBoxStatus Status = TBoxStatus::None;
  std::optional<int> Count;  // records of the box's first table; none when it could not be read
};

class TTableReorganisation {
 public:
  // `form` (may be null) is the dialogs' owner for TDM::MyMessage.
  TTableReorganisation(TDM& dm, TForm* form);
  ~TTableReorganisation();
  TTableReorganisation(const TTableReorganisation&) = delete;
  TTableReorganisation& operator=(const TTableReorganisation&) = delete;

  // Heard after each box's status or count changes (the screen repaints).
  std::function<void(size_t box)> OnBoxChanged;

  // The whole run; `ticked` holds one flag per box. Errors of the write-off fix reach the caller
  // (after the table component is closed).
  void Run(const std::vector<bool>& ticked);
  const std::vector<TBoxResult>& Results() const { return results_; }

  // The photo folder's path for a stored photo path: `prefix` + the stored file name, cut at the
  // last "\" or "/"; a path already beginning with `prefix` is kept.
  static std::string PhotoPath(const std::string& stored, const std::string& prefix);

 private:
  bool ReorganiseTable(schema::TTableId id);
  bool CheckAndIndex(const schema::TSchemaTable& table);
  bool TakeExclusive(const std::string& dataFile);
  // Whether the table verifies clean; a failure to read it is damage.
  bool Verified();
  bool CheckTable(const schema::TSchemaTable& table);
  // Whether the table's indexes are those RebuildIndexes adds.
  bool HasSchemaIndexes(const schema::TSchemaTable& table);
  bool RebuildIndexes(const schema::TSchemaTable& table);
  void DropOldLoanColumns();
  void ClearZeroWriteOff();
  void CountRecords();
  void RecomputeFlags();
  void MovePhotos(const std::string& table, const std::string& photoColumn,
                  const std::string& keyColumn, const std::string& folder);
  void Show(const std::string& message);
  void Changed(size_t box);
  void UseTable(const std::string& name);

  TDM& dm_;
  TForm* form_;
  std::unique_ptr<qdb::TQDBTable> table_;
  std::vector<TBoxResult> results_;
  // Whether the table TakeExclusive last opened may be written by this user: a file of it
  // without the write permission opens it read-only.
  bool gravavel_ = true;
};
