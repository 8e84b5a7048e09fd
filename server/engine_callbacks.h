// The engine's callbacks forwarded to the client of a connection, as the callback types of
// base_thread.h: each takes the connection thread (TBaseThread) as its client data, which the
// engine points at the new connection when the session reconnects (CheckCallbacks). A callback
// that expects an answer and gets none takes its type's failure answer: stop for a question
// whether to go on, fail for a cached-update error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "engine/cursor/index_management.h"

namespace qdb {

class TBaseThread;

// The client data the forwarders take: the connection thread as its base class, the form the
// engine's CheckCallbacks hands over at a reconnection.
inline void* CallbackData(TBaseThread& thread) { return &thread; }

// Type 2: percent done; the engine goes on.
bool ForwardProgress(void* thread, uint16_t percentDone);
// Type 3: percent done and the abort flag; the client's answer replaces the flag. A session past
// its memory budget (TBaseThread::PastMemoryBudget) stops the work without asking.
void ForwardAbortProgress(void* thread, uint16_t percentDone, bool& abort);
// The abort check of a client that asked for no progress: nothing is sent, and the work stops
// once the client is gone (TBaseThread::ClientGone), the server stops or the session is past its
// memory budget.
void AbortWhenClientGone(void* thread, uint16_t percentDone, bool& abort);
// Type 4: a step's text and percent done.
bool ForwardSteppedProgress(void* thread, const std::string& step, uint16_t percentDone);
// Type 5: one log line.
bool ForwardLog(void* thread, const std::string& line);
// Type 6: the cause, its context and the current answers; the client's answers replace them.
void ForwardDataLost(void* thread, TDataLossCause cause, const std::string& context,
                     bool& continueWork, bool& stopAsking);
// Type 8: a record a cached-updates apply could not write; the client's response replaces
// `response`.
void ForwardCacheError(void* thread, int32_t recordNumber, uint16_t recordSize,
                       uint8_t* recordBuffer, uint8_t* oldRecordBuffer, const std::exception& error,
                       uint8_t operationType, bool retrying, uint8_t& response);

}  // namespace qdb
