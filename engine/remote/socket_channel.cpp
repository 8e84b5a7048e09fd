/*
 * Runs one request and reply at a time over a socket: the codec builds the message, Transmit sends
 * it in pieces, and ReadReply receives the answer and opens it for unpacking. A request can be
 * saved as finished bytes and sent again after other exchanges have reused the codec. Login takes
 * two steps, since PackLogin needs the challenge that ReadLoginChallenge took from an earlier
 * reply and the password given to SetCipher. Transport failures come back as results, not
 * exceptions.
 */
#include "engine/remote/socket_channel.h"

#include <algorithm>

#include "engine/remote/error_context.h"
#include "engine/remote/parameter_block.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

// Requests go out in pieces of this size, so that a host can show the progress of large ones.
constexpr int64_t kTransferChunk = 65536;

// Rounds down and gives 100 for an empty total, which also avoids dividing by zero.
uint8_t Percent(int64_t done, int64_t total) {
  return static_cast<uint8_t>(total <= 0 ? 100 : std::min<int64_t>(100, done * 100 / total));
}

}  // namespace

TSocketChannel::TSocketChannel(const TMD5Digest& signature) : codec_(signature) {}

bool TSocketChannel::Open(const TRemoteEndpoint& endpoint, int32_t timeoutMs) {
  // The old socket goes first, so a failed attempt leaves the channel unconnected rather than on
  // its former peer.
  Close();
  socket_ = TDataSocket::Open(endpoint.Host, endpoint.Address, endpoint.Port, timeoutMs);
  return socket_ != nullptr;
}

void TSocketChannel::Close() {
  if (socket_ != nullptr) socket_->Shutdown();
  socket_.reset();
}

bool TSocketChannel::PeerClosed() { return socket_ == nullptr || socket_->PeerClosed(); }

void TSocketChannel::SetCipher(bool encrypted, const std::string& password) {
  // Kept even when the traffic is plain, because PackLogin needs it.
  password_ = password;
  codec_.SetCipher(encrypted ? std::make_unique<TCipherKey>(password) : nullptr);
}

void TSocketChannel::BeginPack(uint16_t code) {
  // A new request ends the use of a restored one; otherwise Transmit would send the saved bytes
  // again.
  useSaved_ = false;
  codec_.BeginPack(code);
}

void TSocketChannel::ReadLoginChallenge() {
  challenge_ = {};
  codec_.Unpack(challenge_.data(), static_cast<int32_t>(challenge_.size()));
}

void TSocketChannel::PackLogin(const std::string& userName, const std::string& password) {
  // The block is enciphered with the traffic password whether or not the traffic is.
  const std::vector<uint8_t> block = EncodeLoginBlock(userName, password, challenge_, password_);
  codec_.PackInteger(static_cast<int32_t>(block.size()));
  codec_.Pack(block.data(), static_cast<int32_t>(block.size()));
}

void TSocketChannel::PackParameters(std::span<const TFieldDefinition> definitions,
                                    std::span<const uint8_t> record) {
  // The qualifier is needed: the member of the same name hides the free function.
  qdb::PackParameters(codec_, definitions, record);
}

void TSocketChannel::SaveRequest() {
  const auto message = codec_.Message();
  saved_.assign(message.begin(), message.end());
  // The code is kept beside the bytes, since the next BeginPack replaces the codec's header.
  savedCode_ = codec_.PackHeader().Code;
}

bool TSocketChannel::Transmit(int32_t timeoutMs, const TTransferProgress& progress) {
  if (socket_ == nullptr) return false;
  std::span<const uint8_t> message = codec_.Message();
  if (useSaved_) message = saved_;
  const auto total = static_cast<int64_t>(message.size());
  for (int64_t sent = 0; sent < total;) {
    // A message of 150000 bytes goes as 65536, 65536 and 18928 bytes, reported as 43, 87 and 100
    // percent.
    const int64_t piece = std::min(kTransferChunk, total - sent);
    if (!socket_->SendAll(message.data() + sent, piece, timeoutMs)) return false;
    sent += piece;
    if (progress) progress(sent, Percent(sent, total));
  }
  return true;
}

TRemoteRead TSocketChannel::ReadReply(int32_t timeoutMs, const TTransferProgress& progress) {
  if (socket_ == nullptr) return TRemoteRead::Bad;
  const TReceiveResult result = ReceiveMessage(*socket_, codec_, timeoutMs);
  if (result == TReceiveResult::rrTimeOut) return TRemoteRead::TimeOut;
  if (result != TReceiveResult::rrComplete) return TRemoteRead::Bad;
  // A message that arrives whole but cannot be opened counts as Bad, like a broken transfer.
  // Complete does not mean that the request succeeded: that is for ResultCode and
  // CheckForException.
  try {
    codec_.BeginUnpack();
  } catch (const std::exception&) {
    return TRemoteRead::Bad;
  }
  if (progress) progress(codec_.ReceiveBuffer().Length(), 100);
  return TRemoteRead::Complete;
}

void TSocketChannel::UnpackParameters(TRemoteParameters& parameters) {
  auto block = std::make_shared<TParameterBlock>(qdb::UnpackParameters(codec_));
  parameters.Definitions = block->Definitions;
  parameters.RecordBuffer = block->RecordBuffer;
  parameters.BlobCount = block->BlobCount();
  // The record's BLOB slots hold handles that the block gives back when destroyed, so Owner must
  // keep it alive while they are in use. The move comes last, as the lines above still read the
  // block.
  parameters.Owner = std::move(block);
}

void TSocketChannel::CheckForException(const std::string& remoteName) {
  qdb::CheckForException(codec_, remoteName);
}

void RegisterRemoteChannels(TDataEngine& engine) {
  engine.SetRemoteChannelFactory([](const TMD5Digest& signature) -> std::unique_ptr<TRemoteChannel> {
    return std::make_unique<TSocketChannel>(signature);
  });
}

}  // namespace qdb
