// Reading one whole message from a connection into a codec's receive buffer.
//
// The bytes come from a TByteSource: a socket on a server or client, memory in tests. TCP may
// split a message anywhere, so the signature and the size are gathered over as many receive calls
// as it takes, like the rest. Every wait is bounded by the time-out: silence before the first
// byte is a time-out; once a message has begun, the whole of it must arrive within the time-out
// from its first byte, or the message is bad, so a peer trickling bytes cannot hold it longer.
//
// The first receive asks for the smallest message's 32 bytes, which every message has, so a short
// message arrives in one call, or for as much as the source lets it read ahead (a socket keeps
// what belongs to the next message), so a longer one mostly does too; later receives take what
// already waits before they wait. Before
// the body is read the header's first 20 bytes are checked: the signature is this
// engine's or the default one, and the total is one the codec accepts in its current mode (at
// least the smallest message, aligned, within the ceiling, which a server keeps small until the
// peer has logged in). The buffer then grows as bytes arrive, never to an announced size at once.
#pragma once

#include <cstdint>

#include "engine/remote/message_codec.h"

namespace qdb {

class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // True when bytes wait to be received within timeoutMs milliseconds.
  virtual bool WaitForData(int32_t timeoutMs) = 0;
  // One receive call of at most count bytes; the count received, 0 or less when the connection
  // has closed.
  virtual int32_t ReceiveBuf(void* buffer, int32_t count) = 0;
  // One receive of the bytes that already wait, never a wait: -1 when none wait, otherwise as
  // ReceiveBuf.
  virtual int32_t ReceiveWaiting(void* buffer, int32_t count) {
    return WaitForData(0) ? ReceiveBuf(buffer, count) : -1;
  }
  // False once the connection is gone or its serving thread is asked to stop.
  virtual bool Active() const { return true; }
  // Waits up to timeoutMs for bytes and receives at most count of them: the count received, 0
  // when none came within the time-out, -1 when the connection has closed. A socket does it in
  // one call.
  virtual int32_t ReceiveWithin(void* buffer, int32_t count, int32_t timeoutMs) {
    if (!WaitForData(timeoutMs)) return 0;
    const int32_t got = ReceiveBuf(buffer, count);
    return got > 0 ? got : -1;
  }
  // How many bytes past the end of the message being read a receive may take. A source that
  // keeps such bytes for the next message (PutBack) saves the reader a receive for each message;
  // any other must be asked for no byte more than the message holds.
  virtual int32_t ReadAheadRoom() const { return 0; }
  // Bytes received past the end of a message, handed back to open the next one.
  virtual void PutBack(const uint8_t* /*bytes*/, int32_t /*count*/) {}
};

enum class TReceiveResult : uint8_t {
  rrTimeOut = 0,   // nothing arrived within the time-out
  rrComplete = 1,  // one whole message is in the receive buffer
  rrBad = 2,       // a foreign or malformed message, a closed connection, or silence mid-message
};

// Reads one message into codec.ReceiveBuffer() (its Length is the message's total on
// rrComplete). Never raises.
TReceiveResult ReceiveMessage(TByteSource& source, TMessageCodec& codec, int32_t timeoutMs);

}  // namespace qdb
