#include "engine/remote/frame_reader.h"

#include <algorithm>
#include <chrono>

#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr int64_t kReceiveChunk = 65536;

using TClock = std::chrono::steady_clock;

// The bytes one receive asks for: what the buffer still lacks of `target`, or of `ahead` when
// that is more, and as much past them as the source may take; one chunk at most.
int64_t Wanted(const TByteSource& source, const TMessageBuffer& buffer, int64_t target,
               int64_t ahead) {
  return std::min(std::max(target, ahead) - buffer.Length() + source.ReadAheadRoom(),
                  kReceiveChunk);
}

// Receives until the buffer holds `target` bytes, growing it a step ahead of what has arrived;
// false once the deadline has passed. A receive asks for up to `ahead` bytes when that is more, so
// that a message's smallest size arrives in one call.
bool ReceiveUpTo(TByteSource& source, TMessageBuffer& buffer, int64_t target, int64_t ahead,
                 TClock::time_point deadline) {
  while (buffer.Length() < target) {
    if (!source.Active()) return false;
    const int64_t wanted = Wanted(source, buffer, target, ahead);
    buffer.Reserve(buffer.Length() + wanted);
    uint8_t* const end = buffer.Data() + buffer.Length();
    // The rest of a message written in one piece is mostly there already: it is taken without a
    // wait, and waited for only when it is not.
    int32_t got = source.ReceiveWaiting(end, static_cast<int32_t>(wanted));
    if (got < 0) {
      // Past the deadline only bytes already waiting are taken: the wait is then 0.
      const auto left = std::max<int64_t>(
          0,
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
      if (!source.WaitForData(static_cast<int32_t>(left))) return false;
      got = source.ReceiveBuf(end, static_cast<int32_t>(wanted));
    }
    if (got <= 0 || got > wanted) return false;
    buffer.SetLength(buffer.Length() + got);
  }
  return true;
}

TReceiveResult Receive(TByteSource& source, TMessageCodec& codec, int32_t timeoutMs) {
  TMessageBuffer& buffer = codec.ReceiveBuffer();
  buffer.SetLength(0);
  // No message is shorter than the smallest one: that much is asked for at once, which is the
  // whole of most replies and requests, and more where the source keeps what is not this
  // message's.
  const int64_t wanted = Wanted(source, buffer, kMinimumMessageSize, kMinimumMessageSize);
  buffer.Reserve(wanted);
  const int32_t first =
      source.ReceiveWithin(buffer.Data(), static_cast<int32_t>(wanted), timeoutMs);
  if (first == 0) return TReceiveResult::rrTimeOut;
  if (first < 0 || first > wanted) return TReceiveResult::rrBad;
  buffer.SetLength(first);
  // From its first byte the whole message has the time-out to arrive, however it trickles.
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  if (!ReceiveUpTo(source, buffer, kHeaderTotalSizeOffset, kMinimumMessageSize, deadline))
    return TReceiveResult::rrBad;
  if (!IsAcceptedSignature(buffer.Data(), codec.Signature())) return TReceiveResult::rrBad;
  if (!ReceiveUpTo(source, buffer, kHeaderCompressionOffset, kMinimumMessageSize, deadline))
    return TReceiveResult::rrBad;
  const int64_t total = GetInt32LE(buffer.Data() + kHeaderTotalSizeOffset);
  if (!codec.AcceptableTotal(total)) return TReceiveResult::rrBad;
  if (!ReceiveUpTo(source, buffer, total, total, deadline)) return TReceiveResult::rrBad;
  // Bytes of the next message go back to the source, which opens that message with them.
  if (buffer.Length() > total) {
    source.PutBack(buffer.Data() + total, static_cast<int32_t>(buffer.Length() - total));
    buffer.SetLength(total);
  }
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
