#include "engine/remote/frame_reader.h"

#include <algorithm>

#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr int64_t kReceiveChunk = 65536;

// Receives until the buffer holds `target` bytes, growing it a step ahead of what has arrived.
bool ReceiveUpTo(TByteSource& source, TMessageBuffer& buffer, int64_t target, int32_t timeoutMs) {
  while (buffer.Length() < target) {
    if (!source.Active() || !source.WaitForData(timeoutMs)) return false;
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
  if (!ReceiveUpTo(source, buffer, kHeaderTotalSizeOffset, timeoutMs)) return TReceiveResult::rrBad;
  if (!IsAcceptedSignature(buffer.Data(), codec.Signature())) return TReceiveResult::rrBad;
  if (!ReceiveUpTo(source, buffer, kHeaderCompressionOffset, timeoutMs)) {
    return TReceiveResult::rrBad;
  }
  const int64_t total = GetInt32LE(buffer.Data() + kHeaderTotalSizeOffset);
  if (total < kMinimumMessageSize || total % kMessageAlignment != 0 ||
      total > codec.Limits().MaxMessageSize) {
    return TReceiveResult::rrBad;
  }
  if (!ReceiveUpTo(source, buffer, total, timeoutMs)) return TReceiveResult::rrBad;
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
