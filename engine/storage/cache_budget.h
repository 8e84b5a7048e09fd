// TCacheBudget: how much one open table may keep in its block caches, and the budgets in use.
//
// The engine's own defaults (TDataEngine's MaxDataBufferSize and the others) stay small, as they
// are documented; the library program gives its engine the workstation budget instead, through the
// same settings. The benchmarks' "configured" runs take the same budget and besides open their
// databases keeping their shared tables open (kWorkstationKeepsTablesOpen, the database's
// KeepTablesOpen), so that a table's working set stays in memory from one statement to the next:
// its locks are given back when its last cursor closes, and a cursor opened on it again takes in
// what another workstation changed meanwhile (the stamps of the tables' headers). The program does
// not keep its tables open: its backup restore, reorganisation and upgrade replace and restructure
// table files under its database. The caches fill as blocks are read: a budget is a ceiling, not
// memory taken at open.
#pragma once

#include <cstdint>

#include "engine/storage/data_engine.h"

namespace qdb {

struct TCacheBudget {
  int32_t DataBytes;
  int32_t DataBlocks;
  int32_t IndexBytes;
  int32_t IndexPages;
  int32_t BlobBytes;
  int32_t BlobBlocks;
};

// The budget of the library program on a workstation of today. A table's records may take up to
// a gigabyte: the items of a library of a million (864 MB) stay in memory from one walk to the
// next instead of being read from the file at each.
inline constexpr TCacheBudget kWorkstationCacheBudget{
    .DataBytes = 1 << 30,
    .DataBlocks = 1 << 20,
    .IndexBytes = 64 << 20,
    .IndexPages = 1 << 20,
    .BlobBytes = 16 << 20,
    .BlobBlocks = 1 << 20,
};

// Whether the benchmarks' "configured" databases keep their shared tables open.
inline constexpr bool kWorkstationKeepsTablesOpen = true;

// Tables opened afterwards take the budget; open tables keep the caches they have.
inline void ApplyCacheBudget(TDataEngine& engine, const TCacheBudget& budget) {
  engine.MaxDataBufferSize = budget.DataBytes;
  engine.MaxDataBufferCount = budget.DataBlocks;
  engine.MaxIndexBufferSize = budget.IndexBytes;
  engine.MaxIndexBufferCount = budget.IndexPages;
  engine.MaxBlobBufferSize = budget.BlobBytes;
  engine.MaxBlobBufferCount = budget.BlobBlocks;
}

}  // namespace qdb
