// TCursorEvents: connects a dataset's progress, log and data-loss events (TQDBDataSet) to an
// engine cursor for the length of one operation, and takes the callbacks off the cursor again on
// every path, so that no cursor keeps a callback past the operation that asked for it.
//
// The client datum of every callback is the dataset. A callback calls its event when a handler is
// assigned and answers true (the engine does not use the answer; a data-loss handler decides
// through the engine's own Continue and StopAsking flags). Step names, log lines and context texts
// arrive from the engine in its code page and reach the events as UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "components/engine_text.h"
#include "components/qdb_dataset.h"
#include "engine/cursor/data_cursor.h"

namespace qdb {

namespace dataset_events {

template <TQDBDataSet::TProgressEvent TQDBDataSet::*Event>
bool Progress(void* clientData, uint16_t percentDone) {
  auto& dataset = *static_cast<TQDBDataSet*>(clientData);
  if (const auto& event = dataset.*Event) event(&dataset, percentDone);
  return true;
}

template <TQDBDataSet::TSteppedProgressEvent TQDBDataSet::*Event>
bool SteppedProgress(void* clientData, const std::string& step, uint16_t percentDone) {
  auto& dataset = *static_cast<TQDBDataSet*>(clientData);
  if (const auto& event = dataset.*Event) event(&dataset, FromEngineText(step), percentDone);
  return true;
}

template <TQDBDataSet::TLogEvent TQDBDataSet::*Event>
bool Log(void* clientData, const std::string& logMessage) {
  auto& dataset = *static_cast<TQDBDataSet*>(clientData);
  if (const auto& event = dataset.*Event) event(&dataset, FromEngineText(logMessage));
  return true;
}

void DataLost(void* clientData, TDataLossCause cause, const std::string& contextInfo,
              bool& continueOn, bool& stopAsking);

}  // namespace dataset_events

class TCursorEvents {
 public:
  TCursorEvents(TDataCursor& cursor, TQDBDataSet& dataset) : cursor_(cursor), dataset_(dataset) {}
  ~TCursorEvents() {
    cursor_.SetProgressCallback(nullptr, nullptr);
    cursor_.SetSteppedProgressCallback(nullptr, nullptr);
    cursor_.SetLogCallback(nullptr, nullptr);
    cursor_.SetDataLostCallback(nullptr, nullptr);
  }
  TCursorEvents(const TCursorEvents&) = delete;
  TCursorEvents& operator=(const TCursorEvents&) = delete;

  template <TQDBDataSet::TProgressEvent TQDBDataSet::*Event>
  void Progress() {
    cursor_.SetProgressCallback(&dataset_, dataset_events::Progress<Event>);
  }
  template <TQDBDataSet::TSteppedProgressEvent TQDBDataSet::*Event>
  void SteppedProgress() {
    cursor_.SetSteppedProgressCallback(&dataset_, dataset_events::SteppedProgress<Event>);
  }
  template <TQDBDataSet::TLogEvent TQDBDataSet::*Event>
  void Log() {
    cursor_.SetLogCallback(&dataset_, dataset_events::Log<Event>);
  }
  void DataLost() { cursor_.SetDataLostCallback(&dataset_, dataset_events::DataLost); }

 private:
  TDataCursor& cursor_;
  TQDBDataSet& dataset_;
};

}  // namespace qdb
