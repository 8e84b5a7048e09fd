/*
 * Turns engine callbacks into messages on a connection. Each forwarder recovers the connection
 * thread from the untyped client data and gives Callback a message type, a lambda that packs the
 * payload and a flag saying whether an answer is expected. Answers are read from the same thread's
 * codec once Callback has returned true, in the order their fields arrive. The one-way notices
 * ignore Callback's result and let the engine go on.
 */
#include "server/engine_callbacks.h"

#include "engine/remote/error_context.h"
#include "engine/remote/protocol_versions.h"
#include "server/base_thread.h"

namespace qdb {

namespace {

constexpr const char* kDataExtension = ".dat";

// The pointer must have been stored as a TBaseThread*, as CallbackData does: a cast back from
// void* does not adjust a derived class's address.
TBaseThread* ThreadOf(void* clientData) { return static_cast<TBaseThread*>(clientData); }

// Any nonzero byte counts as true, while PackFlag writes exactly 0 or 1.
bool ReadFlag(TMessageCodec& codec) {
  uint8_t value = 0;
  codec.Unpack(&value, 1);
  return value != 0;
}

void PackFlag(TMessageCodec& codec, bool value) {
  const uint8_t byte = value ? 1 : 0;
  codec.Pack(&byte, 1);
}

}  // namespace

bool ForwardProgress(void* thread, uint16_t percentDone) {
  if (TBaseThread* to = ThreadOf(thread))
    to->Callback(TCallbackType::ctProgress,
                 [&](TMessageCodec& codec) { codec.PackWord(percentDone); }, false);
  return true;
}

void ForwardAbortProgress(void* thread, uint16_t percentDone, bool& abort) {
  TBaseThread* to = ThreadOf(thread);
  // Decided before the client is asked, so its answer cannot keep such work going.
  if (to != nullptr && to->PastMemoryBudget()) {
    abort = true;
    return;
  }
  const bool current = abort;
  if (to == nullptr || !to->Callback(TCallbackType::ctAbortProgress,
                                     [&](TMessageCodec& codec) {
                                       codec.PackWord(percentDone);
                                       PackFlag(codec, current);
                                     },
                                     true)) {
    // Without an answer there is nothing to read from the codec, so the work stops here.
    abort = true;
    return;
  }
  abort = ReadFlag(to->Codec());
}

// Only ever sets the flag, so an abort already asked for stays in force.
void AbortWhenClientGone(void* thread, uint16_t, bool& abort) {
  TBaseThread* to = ThreadOf(thread);
  if (to == nullptr || to->ClientGone() || to->PastMemoryBudget()) abort = true;
}

bool ForwardSteppedProgress(void* thread, const std::string& step, uint16_t percentDone) {
  if (TBaseThread* to = ThreadOf(thread))
    to->Callback(TCallbackType::ctSteppedProgress,
                 [&](TMessageCodec& codec) {
                   codec.PackString(step);
                   codec.PackWord(percentDone);
                 },
                 false);
  return true;
}

bool ForwardLog(void* thread, const std::string& line) {
  if (TBaseThread* to = ThreadOf(thread))
    to->Callback(TCallbackType::ctLogMessage,
                 [&](TMessageCodec& codec) { codec.PackString(line); }, false);
  return true;
}

void ForwardDataLost(void* thread, TDataLossCause cause, const std::string& context,
                     bool& continueWork, bool& stopAsking) {
  TBaseThread* to = ThreadOf(thread);
  const bool currentContinue = continueWork;
  const bool currentStop = stopAsking;
  if (to == nullptr || !to->Callback(TCallbackType::ctDataLost,
                                     [&](TMessageCodec& codec) {
                                       const auto byte = static_cast<uint8_t>(cause);
                                       codec.Pack(&byte, 1);
                                       codec.PackString(context);
                                       PackFlag(codec, currentContinue);
                                       PackFlag(codec, currentStop);
                                     },
                                     true)) {
    // Only continueWork changes here; stopAsking keeps the value the caller passed in.
    continueWork = false;
    return;
  }
  // The order of the two reads is part of the message: bytes 1, 0 set continueWork to true and
  // stopAsking to false, and swapping the reads would swap the answers.
  continueWork = ReadFlag(to->Codec());
  stopAsking = ReadFlag(to->Codec());
}

// Both record buffers are packed with the same recordSize, so each must hold at least that many
// bytes.
void ForwardCacheError(void* thread, int32_t recordNumber, uint16_t recordSize,
                       uint8_t* recordBuffer, uint8_t* oldRecordBuffer, const std::exception& error,
                       uint8_t operationType, bool retrying, uint8_t& response) {
  TBaseThread* to = ThreadOf(thread);
  if (to == nullptr || !to->Callback(TCallbackType::ctCacheError,
                                     [&](TMessageCodec& codec) {
                                       codec.Pack(recordBuffer, recordSize);
                                       codec.Pack(oldRecordBuffer, recordSize);
                                       codec.PackInteger(recordNumber);
                                       codec.Pack(&operationType, 1);
                                       // Older clients do not expect this byte; sending it would
                                       // shift the exception that follows it.
                                       if (to->ClientVersion() >= kVersionCacheErrorRetry)
                                         PackFlag(codec, retrying);
                                       PackException(codec, error, kDataExtension);
                                     },
                                     true)) {
    // 0 is the failure answer.
    response = 0;
    return;
  }
  uint8_t answer = 0;
  to->Codec().Unpack(&answer, 1);
  response = answer;
}

}  // namespace qdb
