// TMessageCodec: builds and opens the messages of one connection, on either side.
//
// A body is a run of items, each a 32-bit little-endian length L (0 or more) and L bytes; items
// carry no type, the request code, the direction and the peer's version fix what each one is.
// EndPack finishes a message: it chooses the compression level (with a peer of 4.11 or later and
// a session level above 0, a body of at most 16 bytes travels plain and one of at most 1,024
// bytes at level 1), compresses, stamps the engine's signature digest, the compression byte and
// the sizes and zero-pads to a multiple of 8. On an encrypted connection that is past its first
// exchange the message is enciphered instead as message_header.h lays out: 8 random bytes are
// put in at offset 20, before the compression byte, and everything from offset 20 to the end is
// one chain, so no two messages encipher alike and no byte of the body travels in clear.
// BeginUnpack reverses it on a received message.
//
// Nothing from the peer is trusted: a received total must be the bytes that arrived, at least 32,
// a multiple of 8 and within the codec's ceiling; the body size must fit inside the total; the
// inflated body must stay within the ceiling; and an item that runs past the message, has a
// negative length or is longer than the destination the reader names raises 15002.
//
// An inflated body is read where the inflater left it, never copied into a second buffer of its
// size. The buffers grow in steps of 65,536 bytes; ShrinkBuffers returns both to one step, as
// after every request. One codec serves one connection on one thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/remote/cipher_key.h"
#include "engine/remote/message_buffer.h"
#include "engine/remote/message_header.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

struct TCodecLimits {
  // The largest message, as sent or inflated, the codec builds or accepts.
  int64_t MaxMessageSize = int64_t{1} << 30;
};

class TMessageCodec {
 public:
  // `signature` is the digest this engine stamps and accepts besides the default one.
  explicit TMessageCodec(const TMD5Digest& signature, TCodecLimits limits = {});

  const TMD5Digest& Signature() const { return signature_; }
  const TCodecLimits& Limits() const { return limits_; }
  // A server narrows the ceiling until the peer has logged in.
  void SetLimits(TCodecLimits limits) { limits_ = limits; }
  // Whether a received message's total is one this codec could open: at least the smallest
  // message, of the alignment of the connection's current mode and within the ceiling.
  bool AcceptableTotal(int64_t total) const;
  // Whether messages are enciphered now: a cipher is set and the first exchange is over.
  bool Enciphering() const { return cipher_ != nullptr && !initializing_; }

  // The peer's version (0 while unknown) and the session compression level of outgoing bodies.
  int64_t PeerVersion() const { return peerVersion_; }
  void SetPeerVersion(int64_t version) { peerVersion_ = version; }
  uint8_t SessionCompression() const { return sessionCompression_; }
  // 0 to 9; a higher level is taken as 9.
  void SetSessionCompression(uint8_t level);

  // The connection's cipher, none on a plain connection. While initializing (the first exchange
  // of a connection) messages travel in clear all the same.
  void SetCipher(std::unique_ptr<TCipherKey> key) { cipher_ = std::move(key); }
  bool Encrypted() const { return cipher_ != nullptr; }
  bool Initializing() const { return initializing_; }
  void SetInitializing(bool value) { initializing_ = value; }

  // Building a message. `code` is the request code or the result code.
  void BeginPack(uint16_t code);
  // Inline: a reply of records is many small items. The ceiling and the buffer's room are looked
  // at exactly only near either (GrowPack).
  void Pack(const void* data, int32_t size) {
    if (size < 0) RaiseError(QDB_COMPRESS);
    const int64_t end = packPos_ + kItemLengthSize + size;
    if (end > send_.Capacity() || end > limits_.MaxMessageSize - kPackSlack) GrowPack(end);
    uint8_t* const at = send_.Data() + packPos_;
    PutInt32LE(at, size);
    if (size > 0) std::memcpy(at + kItemLengthSize, data, static_cast<size_t>(size));
    packPos_ = end;
    send_.SetLength(end);
    packHeader_.BodySize = static_cast<int32_t>(end - kMessageHeaderSize);
  }
  void PackString(std::string_view text);
  void PackWord(uint16_t value);
  void PackInteger(int32_t value);
  // Room for `bytes` at the end of the body, which the caller fills with whole items (each its
  // 32-bit length, then its bytes; PutItem); the ceiling is checked as Pack checks it. For a
  // run of small items of known sizes in one step.
  uint8_t* PackItems(int64_t bytes);
  static void PutItem(uint8_t*& at, const void* data, int32_t size) {
    PutInt32LE(at, size);
    if (size > 0) std::memcpy(at + kItemLengthSize, data, static_cast<size_t>(size));
    at += kItemLengthSize + size;
  }
  // Right after BeginPack: the body becomes the `bodyBytes` bytes of whole items gathered in
  // `gathered` after kMessageHeaderSize bytes of room. The buffers trade places, so the body is
  // not copied, and `gathered` keeps the former send buffer for the next gathering; the ceiling
  // is checked as Pack checks it.
  void TakeGatheredBody(TMessageBuffer& gathered, int64_t bodyBytes);
  void EndPack();
  // The header and the bytes of the finished message.
  const TMessageHeader& PackHeader() const { return packHeader_; }
  std::span<const uint8_t> Message() const;

  // Opening a received message: its bytes are in ReceiveBuffer, Length of them.
  TMessageBuffer& ReceiveBuffer() { return receive_; }
  void BeginUnpack();
  // After BeginUnpack: TotalSize is 27 + the plain body, BodySize the plain body.
  const TMessageHeader& UnpackHeader() const { return unpackHeader_; }
  // The sender's session level, from the compression byte.
  uint8_t ReceivedSessionCompression() const;

  // The next item into at most `capacity` bytes at `dest`; answers its length.
  int32_t Unpack(void* dest, int32_t capacity) {
    if (unpackPos_ + kItemLengthSize > unpackEnd_) DamagedItem();
    const int32_t length = GetInt32LE(unpackData_ + unpackPos_);
    const int64_t start = unpackPos_ + kItemLengthSize;
    if (length < 0 || length > capacity || start + length > unpackEnd_) DamagedItem();
    if (length > 0) std::memcpy(dest, unpackData_ + start, static_cast<size_t>(length));
    unpackPos_ = start + length;
    return length;
  }
  // The rest of the body as it came, items one after another, and the body read to its end. The
  // items are not looked at: whoever reads them checks each as Unpack does.
  std::span<const uint8_t> TakeRemainingItems();
  // The same without a copy: `bytes` and the buffer holding the body (the received message, or
  // the inflated body) trade places, and the items lie in `bytes` from `begin` to `end`. A rest
  // shorter than kCopiedHandOver is copied into `bytes` instead, and the codec keeps its buffer.
  static constexpr int64_t kCopiedHandOver = 4096;
  void HandOverRemainingItems(std::vector<uint8_t>& bytes, size_t& begin, size_t& end);
  int32_t UnpackString(std::string& text);
  int32_t SkipUnpack();
  // The length of the next item without reading it.
  int32_t PeekItemLength() const;
  // An item of at most the value's width; a shorter one leaves the rest zero.
  uint16_t UnpackWord();
  int32_t UnpackInteger();
  int32_t RemainingSize() const;

  void ShrinkBuffers();

 private:
  static constexpr int32_t kItemLengthSize = 4;
  // A message whose header and body end this far below the ceiling fits it in every mode: the
  // padding and the cipher's chain start add less.
  static constexpr int64_t kPackSlack = 2 * kMessageAlignment + kChainStartSize;

  // Checks that a message ending at `end` fits the ceiling and makes the buffer hold it.
  void GrowPack(int64_t end);
  [[noreturn]] static void DamagedItem();
  // The position after the next item's length field and the item's length, checked.
  int64_t CheckItem(int32_t& length) const;
  void CheckPackRoom(int64_t bytes) const;
  // The total of a message whose header and body take `plainEnd` bytes, in the current mode.
  int64_t MessageSizeFor(int64_t plainEnd) const;
  void EncipherMessage(int64_t plainEnd, int64_t total);

  TMD5Digest signature_;
  TCodecLimits limits_;
  int64_t peerVersion_ = 0;
  uint8_t sessionCompression_ = 0;
  std::unique_ptr<TCipherKey> cipher_;
  bool initializing_ = false;

  TMessageBuffer send_;
  TMessageHeader packHeader_;
  int64_t packPos_ = 0;

  TMessageBuffer receive_;
  TMessageHeader unpackHeader_;
  // The plain body being read: in the receive buffer, or in `inflated_`; positions count from
  // its first byte.
  std::vector<uint8_t> inflated_;
  const uint8_t* unpackData_ = nullptr;
  int64_t unpackPos_ = 0;
  int64_t unpackEnd_ = 0;
};

}  // namespace qdb
