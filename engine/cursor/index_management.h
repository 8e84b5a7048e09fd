// What adding, deleting and measuring indexes through a cursor take and give: the options of an
// index build, the data-lost question a build (or a structure change) asks its caller, and the
// space figures of an index's pages.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

// Why data would be lost; the values travel to remote clients and do not change.
enum class TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

// Asked before data is given up. Continue starts True (give it up and go on), StopAsking False;
// the callback may change both. ContextInfo names what is concerned (the index of a key
// violation).
using pDataLostCallback = void (*)(void* ClientData, TDataLossCause Cause,
                                   const std::string& ContextInfo, bool& Continue,
                                   bool& StopAsking);

struct TIndexBuildOptions {
  // A record whose key a new unique index already holds is removed without asking.
  bool SuppressKeyViolation = false;
  // Whether a server passes progress and data-lost questions back to a remote client.
  bool SendProgress = false;
  bool SendDataLost = false;
};

struct TIndexDeleteOptions {
  // Deleting a declared primary index builds the automatic one in its place.
  bool AddPrimaryIfNeeded = true;
  // Later secondary definitions move down one slot.
  bool AdjustIndexDefinitions = true;
};

// Pages counted and bytes measured, root and internal pages apart from leaves.
struct TIndexSpaceStats {
  int32_t InternalCount = 0;
  int64_t InternalSpace = 0;
  int32_t ExternalCount = 0;
  int64_t ExternalSpace = 0;
  // Only the used-space figures count keys.
  int64_t KeyCount = 0;
};

}  // namespace qdb
