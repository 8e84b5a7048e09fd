/*
 * Copies each limit of one constant budget into the engine's table data, index and blob buffer
 * settings, a byte size and a block or page count for each kind.
 */
#include "components/workstation_caches.h"

#include "components/qdb_engine.h"
#include "engine/storage/cache_budget.h"

namespace qdb {

void ApplyWorkstationCaches(TQDBEngine& engine) {
  const TCacheBudget& budget = kWorkstationCacheBudget;
  engine.SetMaxTableDataBufferSize(budget.DataBytes);
  engine.SetMaxTableDataBufferCount(budget.DataBlocks);
  engine.SetMaxTableIndexBufferSize(budget.IndexBytes);
  engine.SetMaxTableIndexBufferCount(budget.IndexPages);
  engine.SetMaxTableBlobBufferSize(budget.BlobBytes);
  engine.SetMaxTableBlobBufferCount(budget.BlobBlocks);
}

}  // namespace qdb
