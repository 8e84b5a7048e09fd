// The checks both kinds of table work share.
#include "engine/cursor/table_work.h"

namespace qdb {

void TTableWork::CheckClosedAndKnown(TDataCursor& Cursor) {
  Cursor.CheckTransaction();
  Cursor.CheckNotOpen();
  TDataHeader header;
  std::string password;
  Cursor.GetDataHeader(header, password);
}

}  // namespace qdb
