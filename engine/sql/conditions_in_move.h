// TConditionsInMove: for the length of a canned walk of one table alone, has the table ask the
// walk's conditions (its scan conditions and the query's) of each record inside the cursor's
// moves, where they read nothing but the table's stored columns through operators that only
// compute: a record they turn away is then asked where the cache holds it and never copied.
// Otherwise it does nothing and the walk reads each record and asks after.
#pragma once

#include <cstdint>
#include <functional>

namespace qdb {

class TDataQuery;
class TSourceTable;

class TConditionsInMove {
 public:
  // `passedOver` as TSourceTable::PassedOver.
  TConditionsInMove(TDataQuery& query, TSourceTable& driver,
                    std::function<int32_t(int32_t)> passedOver);
  ~TConditionsInMove();
  TConditionsInMove(const TConditionsInMove&) = delete;
  TConditionsInMove& operator=(const TConditionsInMove&) = delete;

  // Whether the rows the walk reads have met the conditions already, asked after the first
  // read (a driver read by a probe of its key or a list of its records asks them after as
  // before).
  bool Asked() const;

 private:
  TSourceTable& driver_;
};

}  // namespace qdb
