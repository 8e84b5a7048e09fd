// Shared pieces of the protocol tests: a byte source over memory that hands out its bytes in
// chunks of a chosen size, and the helpers that deliver messages (ErrorCodeOf, the code an action
// raises, comes with the storage tests' helpers).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/md5.h"
#include "engine/remote/frame_reader.h"
#include "engine/remote/message_codec.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::remote_test {

// Delivers `bytes` at most `chunk` bytes per receive call; once they run out, waits time out.
class TMemorySource : public TByteSource {
 public:
  TMemorySource(std::span<const uint8_t> bytes, int32_t chunk)
      : bytes_(bytes.begin(), bytes.end()), chunk_(chunk) {}
  bool WaitForData(int32_t) override { return pos_ < bytes_.size(); }
  int32_t ReceiveBuf(void* buffer, int32_t count) override {
    const size_t n =
        std::min({static_cast<size_t>(count), static_cast<size_t>(chunk_), bytes_.size() - pos_});
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  size_t Consumed() const { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  int32_t chunk_;
};

inline TMD5Digest OwnSignature() {
  return MD5String("QDB_TEST_SIGNATURE");
}

inline std::vector<uint8_t> Bytes(std::span<const uint8_t> span) {
  return {span.begin(), span.end()};
}

// Puts a finished message into the reader's receive buffer as if it had arrived whole.
inline void Deliver(std::span<const uint8_t> message, TMessageCodec& reader) {
  TMessageBuffer& buffer = reader.ReceiveBuffer();
  buffer.Reserve(static_cast<int64_t>(message.size()));
  if (!message.empty()) std::memcpy(buffer.Data(), message.data(), message.size());
  buffer.SetLength(static_cast<int64_t>(message.size()));
}

}  // namespace qdb::remote_test
