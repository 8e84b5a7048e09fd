// TQDBDataSetUpdateObject: a component attached to one dataset that takes over applying that
// dataset's provider updates. A dataset keeps at most one and an update object serves at most
// one dataset (TQDBDataSet::SetUpdateObject keeps both sides in step; a dataset hears of its
// update object's destruction and drops it).
//
// TQDBSQLUpdateSource is what an update object implements when it supplies one SQL statement per
// update kind: the database-bound datasets run that statement for a provider update their
// OnUpdateRecord did not apply, its ":" parameters filled from the change (OLD_ names take the
// fetched value). No such object is part of the components; a dataset works without one.
#pragma once

#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/component.h"

namespace qdb {

class TQDBDataSet;

class TQDBDataSetUpdateObject : public TComponent {
 public:
  explicit TQDBDataSetUpdateObject(TComponent* owner = nullptr) : TComponent(owner) {}

  // The dataset served; nullptr for none.
  virtual TQDBDataSet* DataSet() const = 0;
  // Only the dataset calls it, from its SetUpdateObject.
  virtual void SetDataSet(TQDBDataSet* value) = 0;
  // The object's own way of applying a change; the dataset never calls it.
  virtual void Apply(TUpdateKind kind) = 0;
};

class TQDBSQLUpdateSource {
 public:
  virtual ~TQDBSQLUpdateSource() = default;
  // The statement for the kind; empty for none.
  virtual std::string UpdateSQL(TUpdateKind kind) const = 0;
};

}  // namespace qdb
