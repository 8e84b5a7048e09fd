#include "engine/remote/frame_reader.h"

#include <algorithm>
#include <chrono>

#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr int64_t kReceiveChunk = 65536;

using TClock = std::chrono::steady_clock;

// Receives until the buffer holds `target` bytes, growing it a step ahead of what has arrived;
// false once the deadline has passed.
bool ReceiveUpTo(TByteSource& source, TMessageBuffer& buffer, int64_t target,
                 TClock::time_point deadline) {
  while (buffer.Length() < target) {
    // Past the deadline only bytes already waiting are taken: the wait is then 0.
    const auto left = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
    if (!source.Active() || !source.WaitForData(static_cast<int32_t>(left))) return false;
    const int64_t wanted = std::min(target - buffer.Length(), kReceiveChunk);
    buffer.Reserve(buffer.Length() + wanted);
    const int32_t got =
        source.ReceiveBuf(buffer.Data() + buffer.Length(), static_cast<int32_t>(wanted));
    if (got <= 0 || got > wanted) return false;
    buffer.SetLength(buffer.Length() + got);
  }
  return true;
}

TReceiveResult Receive(TByteSource& source, TMessageCodec& codec, int32_t timeoutMs) {
  TMessageBuffer& buffer = codec.ReceiveBuffer();
  buffer.SetLength(0);
  if (!source.WaitForData(timeoutMs)) return TReceiveResult::rrTimeOut;
  // From its first byte the whole message has the time-out to arrive, however it trickles.
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  if (!ReceiveUpTo(source, buffer, kHeaderTotalSizeOffset, deadline)) return TReceiveResult::rrBad;
  if (!IsAcceptedSignature(buffer.Data(), codec.Signature())) return TReceiveResult::rrBad;
  if (!ReceiveUpTo(source, buffer, kHeaderCompressionOffset, deadline)) {
    return TReceiveResult::rrBad;
  }
  const int64_t total = GetInt32LE(buffer.Data() + kHeaderTotalSizeOffset);
  if (!codec.AcceptableTotal(total)) return TReceiveResult::rrBad;
  if (!ReceiveUpTo(source, buffer, total, deadline)) return TReceiveResult::rrBad;
  return TReceiveResult::rrComplete;
}

}  // namespace

TReceiveResult ReceiveMessage(TByteSource& source, TMessageCodec& codec, int32_t timeoutMs) {
  try {
    const TReceiveResult result = Receive(source, codec, timeoutMs);
    if (result != TReceiveResult::rrComplete) codec.ReceiveBuffer().SetLength(0);
    return result;
  } catch (...) {
    codec.ReceiveBuffer().SetLength(0);
    return TReceiveResult::rrBad;
  }
}

}  // namespace qdb
