// The filters of a remote cursor. The server cursor keeps the bitmaps and decides what is
// visible: an expression filter goes to it as a packed tree (typed and prepared here against the
// table's definitions, as a local filter is), a callback filter is asked on this side through the
// server's filter callback. The cursor keeps its list of filters with the server's handle and the
// level the server answered for each; dropping, activating and deactivating (handle 0: all) are
// one request each, answered with the cursor's new position. The visible count comes with every
// position the server sends.
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/expr/expression_packing.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/remote_session.h"

namespace qdb {

namespace {

// Servers from 4.11 on take no spare byte in an add-filter request; from 4.06 on an activation
// answers its execution time.
constexpr int64_t kVersionNoSpareFilterByte = 41100;
constexpr int64_t kVersionFilterTime = 40600;

}  // namespace

int32_t TDataCursor::RemoteID() const { return FRemote ? FRemote->Link().RemoteID() : 0; }

int32_t TDataCursor::RemoteAddFilter(TFilterSource Source, const TFilterOptions& Options) {
  if (static_cast<int32_t>(FFilters.size()) >= kMaxFilters) RaiseCursorError(QDB_INTERNALLIMIT);
  const bool ownsTree = Source.Text.has_value() || Source.OwnedTree != nullptr;
  std::unique_ptr<TFilter> filter = CreateFilter(Source, Options);
  SendAddFilter(*filter, ownsTree);
  return KeepFilter(std::move(filter), Options.UseExisting);
}

void TDataCursor::SendAddFilter(TFilter& Filter, bool OwnsTree) {
  TRemoteCursorLink& link = FRemote->Link();
  const int64_t version = link.Session().RemoteEngineVersion();
  int32_t remoteID = 0;
  {
    TRemoteCursorLink::TRequest request(link);
    if (Filter.IsCallbackFilter()) {
      link.Begin(REQUEST_ADDCALLBACKFILTER);
    } else {
      std::vector<uint8_t> packed;
      const int32_t size = PackExpression(Filter.FilterTokens(), packed, TokenNumberingOf(version));
      link.Begin(REQUEST_ADDEXPRFILTER);
      link.PackInteger(size);
      link.Pack(packed.data(), size);
      link.PackByte(OwnsTree ? 1 : 0);
    }
    link.PackByte(Filter.UseExistingBitmaps() ? 1 : 0);
    if (version < kVersionNoSpareFilterByte) link.PackByte(0);
    link.PackByte(Filter.CalculateCosts() ? 1 : 0);
    link.SendAndReceive();
    remoteID = link.UnpackInteger();
    if (!Filter.IsCallbackFilter()) {
      uint8_t level = 0;
      try {
        link.UnpackExactly(&level, 1);
        if (level > olFull) RaiseError(QDB_UNCOMPRESS);
      } catch (...) {
        // The server holds a filter this side will never name: it goes again.
        try {
          SendDropFilter(remoteID);
        } catch (...) {
          // The server drops it with the cursor in any case.
        }
        throw;
      }
      Filter.SetOptimizeLevel(static_cast<TOptimizeLevel>(level));
    }
  }
  Filter.SetRemoteID(remoteID);
}

void TDataCursor::RemoteResendFilters() {
  for (const auto& filter : FFilters) {
    SendAddFilter(*filter, true);
    if (!filter->IsActive()) continue;
    TRemoteCursorLink& link = FRemote->Link();
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_ACTIVATEFILTER);
    link.PackClientPosition();
    link.PackInteger(filter->RemoteID());
    link.SendAndReceive();
    if (link.Session().RemoteEngineVersion() >= kVersionFilterTime) {
      double seconds = 0;
      link.UnpackExactly(&seconds, sizeof seconds);
    }
    link.UnpackCursorInfo();
  }
  if (!FFilters.empty()) TakeRemotePosition();
}

void TDataCursor::SendDropFilter(int32_t RemoteFilterID) {
  TRemoteCursorLink& link = FRemote->Link();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_DROPFILTER);
  link.PackClientPosition();
  link.PackInteger(RemoteFilterID);
  link.SendAndReceive();
  link.UnpackCursorInfo();
  TakeRemotePosition();
}

void TDataCursor::RemoteFilterRequest(uint16_t Code, int32_t FilterHandle) {
  TFilter* target = FilterHandle == 0 ? nullptr : &FindFilter(FilterHandle);
  TRemoteCursorLink& link = FRemote->Link();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(Code);
    link.PackClientPosition();
    link.PackInteger(target != nullptr ? target->RemoteID() : 0);
    link.SendAndReceive();
    if (Code == REQUEST_ACTIVATEFILTER &&
        link.Session().RemoteEngineVersion() >= kVersionFilterTime) {
      double seconds = 0;
      link.UnpackExactly(&seconds, sizeof seconds);
      FFilterExecutionTime = seconds;
    }
    link.UnpackCursorInfo();
  }
  // The server did it: the list here follows.
  if (Code == REQUEST_DROPFILTER) {
    if (target == nullptr)
      FFilters.clear();
    else
      std::erase_if(FFilters, [&](const auto& f) { return f.get() == target; });
  } else {
    for (const auto& filter : FFilters) {
      if (target != nullptr && filter.get() != target) continue;
      if (Code == REQUEST_ACTIVATEFILTER)
        filter->Activate();
      else
        filter->Deactivate();
    }
  }
  UpdateFiltersInEffect();
  TakeRemotePosition();
}

bool TDataCursor::AnswerRemoteFilter(TDataDirectory& Directory, int32_t RemoteCursorID,
                                     const uint8_t* RecordBuffer, int32_t RecordNumber) {
  if (RemoteCursorID == 0) return false;
  auto* cursor = dynamic_cast<TDataCursor*>(Directory.FindCursorByRemoteID(RemoteCursorID));
  if (cursor == nullptr) return false;
  for (const auto& filter : cursor->FFilters) {
    if (!filter->IsCallbackFilter()) continue;
    try {
      return filter->CallbackFunction()(filter->ClientData(), *cursor, cursor->FRecordSize,
                                        RecordBuffer, RecordNumber);
    } catch (...) {
      // The server waits for an answer whatever happens here.
      return false;
    }
  }
  return false;
}

}  // namespace qdb
