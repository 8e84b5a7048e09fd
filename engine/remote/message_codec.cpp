/*
 * Builds outgoing messages in one buffer and opens received ones in another. BeginPack leaves room
 * for the header, the Pack calls append items behind it, and EndPack compresses, sizes, stamps
 * and, if needed, enciphers the result in place, after which Message shows it. BeginUnpack undoes
 * these steps in reverse order and sets the body pointer and positions that the item readers
 * advance. Both directions share the cipher, the size ceiling and the initializing flag, so
 * changing one of these between messages affects both.
 */
#include "engine/remote/message_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/remote/protocol_versions.h"
#include "engine/remote/secure_random.h"
#include "engine/storage/engine_compression.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr int32_t kPlainBodyLimit = 16;
constexpr int32_t kLevelOneBodyLimit = 1024;

}  // namespace

TMessageCodec::TMessageCodec(const TMD5Digest& signature, TCodecLimits limits)
    : signature_(signature), limits_(limits) {}

void TMessageCodec::SetSessionCompression(uint8_t level) {
  sessionCompression_ = std::min<uint8_t>(level, 9);
}

bool TMessageCodec::AcceptableTotal(int64_t total) const {
  if (total > limits_.MaxMessageSize) return false;
  if (Enciphering()) {
    // Only the part from kEncryptedPartOffset on is made of whole cipher blocks, so an enciphered
    // total is not itself a multiple of 8: 52 is valid, as 52 - 20 = 32.
    return total >= kMinimumEncipheredSize &&
           (total - kEncryptedPartOffset) % kMessageAlignment == 0;
  }
  return total >= kMinimumMessageSize && total % kMessageAlignment == 0;
}

int64_t TMessageCodec::MessageSizeFor(int64_t plainEnd) const {
  if (!Enciphering()) return PaddedMessageSize(plainEnd - kMessageHeaderSize);
  // With a 10-byte body plainEnd is 37: the chain takes 37 - 20 + 8 = 25 bytes, rounded to 32, for
  // a total of 52. The same message in clear takes 40.
  const int64_t chained = plainEnd - kEncryptedPartOffset + kChainStartSize;
  return kEncryptedPartOffset +
         (chained + kMessageAlignment - 1) / kMessageAlignment * kMessageAlignment;
}

// ---- building ----

void TMessageCodec::CheckPackRoom(int64_t bytes) const {
  if (MessageSizeFor(bytes) > limits_.MaxMessageSize) RaiseError(QDB_COMPRESS);
}

void TMessageCodec::BeginPack(uint16_t code) {
  packHeader_ = TMessageHeader{};
  packHeader_.Code = code;
  packPos_ = kMessageHeaderSize;
  // Only room is made here; the header is written in EndPack, once the compression and sizes are
  // known.
  send_.Reserve(kMessageHeaderSize);
  send_.SetLength(kMessageHeaderSize);
}

void TMessageCodec::GrowPack(int64_t end) {
  // The ceiling is checked first, so an oversized message raises before any memory is allocated
  // for it.
  CheckPackRoom(end);
  send_.Reserve(end);
}

void TMessageCodec::TakeGatheredBody(TMessageBuffer& gathered, int64_t bodyBytes) {
  const int64_t end = kMessageHeaderSize + bodyBytes;
  // Items packed earlier would be lost in the swap, so the pack position must still be right
  // behind the header. The gathered buffer is measured by its capacity; its length is not
  // consulted.
  if (packPos_ != kMessageHeaderSize || bodyBytes < 0 || end > gathered.Capacity())
    RaiseError(QDB_COMPRESS);
  CheckPackRoom(end);
  send_.Swap(gathered);
  packPos_ = end;
  send_.SetLength(end);
  packHeader_.BodySize = static_cast<int32_t>(bodyBytes);
}

void TMessageCodec::PackString(std::string_view text) {
  // The size is compared before it is narrowed to int32_t, as a longer text could otherwise wrap
  // to a small or negative length.
  if (text.size() > static_cast<size_t>(limits_.MaxMessageSize)) RaiseError(QDB_COMPRESS);
  Pack(text.data(), static_cast<int32_t>(text.size()));
}

void TMessageCodec::PackWord(uint16_t value) {
  uint8_t bytes[2];
  PutUInt16LE(bytes, value);
  Pack(bytes, sizeof bytes);
}

void TMessageCodec::PackInteger(int32_t value) {
  uint8_t bytes[4];
  PutInt32LE(bytes, value);
  Pack(bytes, sizeof bytes);
}

void TMessageCodec::EndPack() {
  // Runs once per BeginPack: the body is replaced by its compressed form, so a second call would
  // compress it again.
  const int32_t plainSize = packHeader_.BodySize;
  uint8_t used = sessionCompression_;
  // At session level 6, a body of 500 bytes goes out at level 1 and one of 2,000 at level 6. Level
  // 0 is excluded because the rule would otherwise raise a 500-byte body to level 1.
  if (peerVersion_ >= kVersionSmallBodyRule && sessionCompression_ != 0) {
    if (plainSize <= kPlainBodyLimit) {
      used = 0;
    } else if (plainSize <= kLevelOneBodyLimit) {
      used = 1;
    }
  }
  if (used != 0) {
    const std::vector<uint8_t> packed =
        Compress(send_.Data() + kMessageHeaderSize, plainSize, used);
    // The packed size is not bounded by the plain one, so the ceiling and the room are checked
    // again before the copy.
    CheckPackRoom(kMessageHeaderSize + static_cast<int64_t>(packed.size()));
    send_.Reserve(kMessageHeaderSize + static_cast<int64_t>(packed.size()));
    std::memcpy(send_.Data() + kMessageHeaderSize, packed.data(), packed.size());
    packHeader_.BodySize = static_cast<int32_t>(packed.size());
  }
  const int64_t bodyEnd = kMessageHeaderSize + packHeader_.BodySize;
  const int64_t total = MessageSizeFor(bodyEnd);
  packHeader_.Signature = signature_;
  packHeader_.Compression = MakeCompressionByte(used, sessionCompression_);
  packHeader_.TotalSize = static_cast<int32_t>(total);
  send_.Reserve(total);
  // The header must be in place before enciphering, since its last bytes belong to the chain.
  EncodeMessageHeader(packHeader_, send_.Data());
  if (Enciphering()) {
    EncipherMessage(bodyEnd, total);
  } else {
    // The padding never keeps bytes of an earlier, longer message.
    std::memset(send_.Data() + bodyEnd, 0, static_cast<size_t>(total - bodyEnd));
  }
  send_.SetLength(total);
}

void TMessageCodec::EncipherMessage(int64_t plainEnd, int64_t total) {
  uint8_t* bytes = send_.Data();
  const int64_t movedEnd = plainEnd + kChainStartSize;
  // The ranges overlap, hence memmove. With plainEnd 37 and total 52, bytes 20 to 36 move to 28 to
  // 44, the random start fills 20 to 27 and zeros fill 45 to 51.
  std::memmove(bytes + kEncryptedPartOffset + kChainStartSize, bytes + kEncryptedPartOffset,
               static_cast<size_t>(plainEnd - kEncryptedPartOffset));
  SecureRandomBytes(bytes + kEncryptedPartOffset, kChainStartSize);
  std::memset(bytes + movedEnd, 0, static_cast<size_t>(total - movedEnd));
  cipher_->Encrypt(bytes + kEncryptedPartOffset, total - kEncryptedPartOffset);
}

std::span<const uint8_t> TMessageCodec::Message() const {
  return {send_.Data(), static_cast<size_t>(send_.Length())};
}

// ---- opening ----

void TMessageCodec::BeginUnpack() {
  // unpackEnd_ stays 0 until the last check has passed, so after a raise the item readers fail
  // instead of returning parts of an earlier body.
  unpackPos_ = 0;
  unpackEnd_ = 0;
  unpackData_ = nullptr;
  inflated_.clear();
  int64_t received = receive_.Length();
  if (received < kMinimumMessageSize) RaiseError(QDB_UNCOMPRESS);
  uint8_t* bytes = receive_.Data();
  // The total lies in the clear part of the header, so it can be checked before anything is
  // deciphered.
  const int64_t total = GetInt32LE(bytes + kHeaderTotalSizeOffset);
  if (total != received || !AcceptableTotal(total)) RaiseError(QDB_UNCOMPRESS);
  if (Enciphering()) {
    cipher_->Decrypt(bytes + kEncryptedPartOffset, total - kEncryptedPartOffset);
    // The chain start has done its work: the header's last bytes and the body close up on the
    // clear part, as in a plain message.
    received = total - kChainStartSize;
    std::memmove(bytes + kEncryptedPartOffset, bytes + kEncryptedPartOffset + kChainStartSize,
                 static_cast<size_t>(received - kEncryptedPartOffset));
    // The shortened length no longer equals the total in the header, so an enciphered message can
    // be opened only once.
    receive_.SetLength(received);
  }
  unpackHeader_ = DecodeMessageHeader(bytes);
  const int32_t bodySize = unpackHeader_.BodySize;
  if (bodySize < 0 || bodySize > received - kMessageHeaderSize) RaiseError(QDB_UNCOMPRESS);
  unpackData_ = bytes + kMessageHeaderSize;
  if (UsedCompressionLevel(unpackHeader_.Compression) != 0) {
    inflated_ = Decompress(bytes + kMessageHeaderSize, bodySize,
                           limits_.MaxMessageSize - kMessageHeaderSize);
    unpackData_ = inflated_.data();
    unpackHeader_.BodySize = static_cast<int32_t>(inflated_.size());
  }
  unpackHeader_.TotalSize = kMessageHeaderSize + unpackHeader_.BodySize;
  unpackEnd_ = unpackHeader_.BodySize;
}

uint8_t TMessageCodec::ReceivedSessionCompression() const {
  return SessionCompressionLevel(unpackHeader_.Compression);
}

int64_t TMessageCodec::CheckItem(int32_t& length) const {
  if (unpackPos_ + kItemLengthSize > unpackEnd_) RaiseError(QDB_UNCOMPRESS);
  length = GetInt32LE(unpackData_ + unpackPos_);
  const int64_t start = unpackPos_ + kItemLengthSize;
  // The sum is 64-bit, so a length near the int32_t limit cannot wrap past the check. The position
  // does not move here; callers advance it.
  if (length < 0 || start + length > unpackEnd_) RaiseError(QDB_UNCOMPRESS);
  return start;
}

int32_t TMessageCodec::PeekItemLength() const {
  int32_t length = 0;
  CheckItem(length);
  return length;
}

void TMessageCodec::DamagedItem() { RaiseError(QDB_UNCOMPRESS); }

std::span<const uint8_t> TMessageCodec::TakeRemainingItems() {
  const int64_t from = unpackPos_;
  unpackPos_ = unpackEnd_;
  // The span points into the codec's own storage and is valid only until the next BeginUnpack,
  // ShrinkBuffers or change to the receive buffer.
  return {unpackData_ + from, static_cast<size_t>(unpackEnd_ - from)};
}

void TMessageCodec::HandOverRemainingItems(std::vector<uint8_t>& bytes, size_t& begin,
                                           size_t& end) {
  begin = 0;
  end = 0;
  if (unpackData_ == nullptr || unpackPos_ >= unpackEnd_) {
    unpackPos_ = unpackEnd_;
    return;
  }
  size_t offset = 0;
  if (unpackEnd_ - unpackPos_ < kCopiedHandOver) {
    // A short rest is copied: trading places would leave the codec a buffer that it must grow
    // and clear again before the next message, which costs more than the copy.
    bytes.assign(unpackData_ + unpackPos_, unpackData_ + unpackEnd_);
    offset = 0;
    // The positions are rebased to the copy: a rest from 100 to 600 becomes 0 to 500, which the
    // sums below then report.
    unpackEnd_ -= unpackPos_;
    unpackPos_ = 0;
  } else if (!inflated_.empty() && unpackData_ == inflated_.data()) {
    bytes.swap(inflated_);
    inflated_.clear();
  } else {
    // The offset is taken before the swap, while both pointers still refer to the same buffer. It
    // equals the header size, so position 100 becomes 127 in the caller's bytes.
    offset = static_cast<size_t>(unpackData_ - receive_.Data());
    receive_.SwapBytes(bytes);
  }
  begin = offset + static_cast<size_t>(unpackPos_);
  end = offset + static_cast<size_t>(unpackEnd_);
  // The body now lives in `bytes`: nothing of it is read here any more.
  unpackData_ = nullptr;
  unpackPos_ = 0;
  unpackEnd_ = 0;
}

uint8_t* TMessageCodec::PackItems(int64_t bytes) {
  const int64_t end = packPos_ + bytes;
  if (bytes < 0) RaiseError(QDB_COMPRESS);
  if (end > send_.Capacity() || end > limits_.MaxMessageSize - kPackSlack) GrowPack(end);
  uint8_t* const at = send_.Data() + packPos_;
  packPos_ = end;
  send_.SetLength(end);
  packHeader_.BodySize = static_cast<int32_t>(end - kMessageHeaderSize);
  // The pointer goes stale as soon as a later call grows or swaps the send buffer, so the caller
  // fills the room before packing more.
  return at;
}

int32_t TMessageCodec::UnpackString(std::string& text) {
  int32_t length = 0;
  const int64_t start = CheckItem(length);
  text.assign(reinterpret_cast<const char*>(unpackData_ + start), static_cast<size_t>(length));
  unpackPos_ = start + length;
  return length;
}

int32_t TMessageCodec::SkipUnpack() {
  int32_t length = 0;
  unpackPos_ = CheckItem(length) + length;
  return length;
}

uint16_t TMessageCodec::UnpackWord() {
  uint8_t bytes[2] = {};
  Unpack(bytes, sizeof bytes);
  return GetUInt16LE(bytes);
}

int32_t TMessageCodec::UnpackInteger() {
  uint8_t bytes[4] = {};
  Unpack(bytes, sizeof bytes);
  return GetInt32LE(bytes);
}

int32_t TMessageCodec::RemainingSize() const {
  return static_cast<int32_t>(std::max<int64_t>(unpackEnd_ - unpackPos_, 0));
}

void TMessageCodec::ShrinkBuffers() {
  // Call this only when the finished message has been sent and the received one read: a message
  // longer than one step is cut, and unread items are dropped.
  send_.ShrinkToStep();
  receive_.ShrinkToStep();
  packPos_ = std::min(packPos_, send_.Length());
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint8_t>().swap(inflated_);
  unpackData_ = nullptr;
  unpackPos_ = 0;
  unpackEnd_ = 0;
}

}  // namespace qdb
