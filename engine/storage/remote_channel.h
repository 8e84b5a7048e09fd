// TRemoteChannel: what a remote session needs of the wire, and nothing more.
//
// The session, its databases, and later its cursors and statements build their requests and read
// their replies through one channel: a socket to the server and the codec that frames, compresses
// and enciphers the messages. Both live in engine/remote, above this layer; the host gives the
// engine a factory (TDataEngine::SetRemoteChannelFactory, engine/remote's RegisterRemoteChannels)
// and every remote session takes its channel from it, so no include points upwards.
//
// A channel is used by one thread at a time: the session's lock serialises it. Items are the
// protocol's (a 32-bit length and the bytes); everything read from the peer is checked by the
// channel, which raises 15002 for an item that runs past the reply or is longer than its
// destination.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/base/md5.h"

namespace qdb {

// Where the server listens: the host name when set, else the address.
struct TRemoteEndpoint {
  std::string Host{};
  std::string Address{};
  int32_t Port = 0;
};

enum class TRemoteRead : uint8_t {
  TimeOut = 0,   // no reply began within the time-out
  Complete = 1,  // a whole reply is open for reading
  Bad = 2,       // a foreign or damaged reply, or the connection ended
};

// Bytes moved so far of a message being sent or received, and their share of it.
using TTransferProgress = std::function<void(int64_t bytes, uint8_t percent)>;

// A parameter block as read: one definition per parameter and the record laid out for them. A
// BLOB slot holds the value's length and the handle of its bytes, as a parameter record in
// memory does; Owner keeps those bytes (and their handles) alive.
struct TRemoteParameters {
  std::vector<TFieldDefinition> Definitions;
  std::vector<uint8_t> RecordBuffer;
  int32_t BlobCount = 0;
  std::shared_ptr<void> Owner;
};

class TRemoteChannel {
 public:
  virtual ~TRemoteChannel() = default;

  // The connection. Open answers false when no connection could be made within timeoutMs.
  virtual bool Open(const TRemoteEndpoint& endpoint, int32_t timeoutMs) = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  // The server has closed the connection (an end of stream waits on the socket). Never waits.
  virtual bool PeerClosed() = 0;

  // The traffic's settings: a cipher keyed with the password (none when not encrypted), the
  // session's compression level, the server's version, and the first exchange of a connection
  // (sent and read in clear).
  virtual void SetCipher(bool encrypted, const std::string& password) = 0;
  virtual void SetCompression(uint8_t level) = 0;
  virtual void SetPeerVersion(int64_t version) = 0;
  virtual void SetInitializing(bool value) = 0;

  // Building a request.
  virtual void BeginPack(uint16_t code) = 0;
  virtual void Pack(const void* data, int32_t size) = 0;
  virtual void PackString(std::string_view text) = 0;
  // Keeps the login challenge that ends the server's handshake reply (read as its next item).
  virtual void ReadLoginChallenge() = 0;
  // The login value: the name and the proof of the password for the connection's challenge, as
  // the server's login request expects them.
  virtual void PackLogin(const std::string& userName, const std::string& password) = 0;
  // A parameter block for the definitions and their record (BLOB slots as a parameter record in
  // memory holds them: the length and the handle of the bytes).
  virtual void PackParameters(std::span<const TFieldDefinition> definitions,
                              std::span<const uint8_t> record) = 0;
  virtual void EndPack() = 0;
  virtual uint16_t RequestCode() const = 0;
  // The finished request is kept aside while a reconnection exchanges its own messages.
  virtual void SaveRequest() = 0;
  virtual void RestoreRequest() = 0;

  // Writes the finished request whole; false when the connection failed.
  virtual bool Transmit(int32_t timeoutMs, const TTransferProgress& progress) = 0;
  // Reads one reply; timeoutMs bounds the wait for its first byte.
  virtual TRemoteRead ReadReply(int32_t timeoutMs, const TTransferProgress& progress) = 0;

  // Reading the open reply.
  virtual uint16_t ResultCode() const = 0;
  virtual int32_t Unpack(void* dest, int32_t capacity) = 0;
  virtual int32_t UnpackString(std::string& text) = 0;
  virtual int32_t SkipUnpack() = 0;
  virtual int32_t RemainingSize() const = 0;
  // Hands over the rest of the open reply as it came (each item its 32-bit length and its bytes)
  // and reads the reply to its end: `bytes` and the buffer holding the reply trade places, so
  // nothing is copied, and the items lie in `bytes` from `begin` to `end`. The items are not
  // looked at here: whoever reads them from `bytes` checks each, as Unpack does.
  virtual void TakeRemainingItems(std::vector<uint8_t>& bytes, size_t& begin, size_t& end) = 0;
  virtual void UnpackParameters(TRemoteParameters& parameters) = 0;
  // Raises the server's error (its names, and remoteName as the server) unless the result is 0.
  virtual void CheckForException(const std::string& remoteName) = 0;

  // Both buffers back to one step of 65,536 bytes.
  virtual void ShrinkBuffers() = 0;
};

// Makes a channel that stamps and accepts the given signature.
using TRemoteChannelFactory =
    std::function<std::unique_ptr<TRemoteChannel>(const TMD5Digest& signature)>;

}  // namespace qdb
