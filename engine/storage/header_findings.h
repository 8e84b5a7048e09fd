// Where the findings of a table file's header examination go.
//
// Each file kind examines its header and definitions in one walk that serves two purposes: the
// check of a table opened with header checks, which refuses the header at the first finding
// (8961), and the verification or repair, which logs every finding through the cursor and, when
// repairing, mends it. The walk reports each finding here and mends it only when told to.
#pragma once

#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/table_file_contracts.h"
#include "engine/storage/table_format_owner.h"

namespace qdb {

enum class THeaderExamination { kCheck, kVerify, kRepair };

class THeaderFindings {
 public:
  THeaderFindings(THeaderExamination mode, TTableFileCursor* cursor, const TTableFileOwner* owner)
      : FMode(mode), FCursor(cursor), FOwner(owner) {}

  bool Checking() const { return FMode == THeaderExamination::kCheck; }
  bool Repairing() const { return FMode == THeaderExamination::kRepair; }
  bool Found() const { return FFound; }
  // ", error fixed" when repairing, else nothing.
  const char* Fixed() const { return Repairing() ? ", error fixed" : ""; }

  // A check raises 8961; otherwise the message (built only then) is logged. True when the finding
  // is to be mended.
  template <typename Message>
  bool Report(Message message) {
    if (Checking()) {
      RaiseError(QDB_HEADERCORRUPT, FOwner != nullptr ? TableErrorNames(*FOwner) : TErrorNames{});
    }
    FFound = true;
    if (FCursor != nullptr) FCursor->DoLog(message());
    return Repairing();
  }

 private:
  THeaderExamination FMode;
  TTableFileCursor* FCursor;
  const TTableFileOwner* FOwner;
  bool FFound = false;
};

}  // namespace qdb
