// TSocketChannel: the remote session's channel (engine/storage/remote_channel.h) over a
// TDataSocket and a TMessageCodec; RegisterRemoteChannels gives an engine the factory that makes
// them.
#pragma once

#include <memory>
#include <vector>

#include "engine/remote/data_socket.h"
#include "engine/remote/login_proof.h"
#include "engine/remote/message_codec.h"
#include "engine/storage/remote_channel.h"

namespace qdb {

class TDataEngine;

// Session settings such as cipher, compression and peer version live in the codec, apart from the
// socket, so Close does not reset them and a newly opened socket continues with them.
class TSocketChannel : public TRemoteChannel {
 public:
  explicit TSocketChannel(const TMD5Digest& signature);

  bool Open(const TRemoteEndpoint& endpoint, int32_t timeoutMs) override;
  void Close() override;
  // Tells only that a socket is held; whether the other end has gone is PeerClosed's question.
  bool Connected() const override { return socket_ != nullptr; }
  bool PeerClosed() override;

  void SetCipher(bool encrypted, const std::string& password) override;
  void SetCompression(uint8_t level) override { codec_.SetSessionCompression(level); }
  void SetPeerVersion(int64_t version) override { codec_.SetPeerVersion(version); }
  void SetInitializing(bool value) override { codec_.SetInitializing(value); }

  void BeginPack(uint16_t code) override;
  void Pack(const void* data, int32_t size) override { codec_.Pack(data, size); }
  void PackString(std::string_view text) override { codec_.PackString(text); }
  void ReadLoginChallenge() override;
  void PackLogin(const std::string& userName, const std::string& password) override;
  void PackParameters(std::span<const TFieldDefinition> definitions,
                      std::span<const uint8_t> record) override;
  void EndPack() override { codec_.EndPack(); }
  // Follows the message Transmit would send, so after RestoreRequest it answers the saved
  // request's code.
  uint16_t RequestCode() const override {
    return useSaved_ ? savedCode_ : codec_.PackHeader().Code;
  }
  void SaveRequest() override;
  // Copies nothing: the flag makes Transmit take the saved bytes until the next BeginPack.
  // SaveRequest must have been called before.
  void RestoreRequest() override { useSaved_ = true; }

  bool Transmit(int32_t timeoutMs, const TTransferProgress& progress) override;
  TRemoteRead ReadReply(int32_t timeoutMs, const TTransferProgress& progress) override;

  uint16_t ResultCode() const override { return codec_.UnpackHeader().Code; }
  int32_t Unpack(void* dest, int32_t capacity) override { return codec_.Unpack(dest, capacity); }
  int32_t UnpackString(std::string& text) override { return codec_.UnpackString(text); }
  int32_t SkipUnpack() override { return codec_.SkipUnpack(); }
  int32_t RemainingSize() const override { return codec_.RemainingSize(); }
  void TakeRemainingItems(std::vector<uint8_t>& bytes, size_t& begin, size_t& end) override {
    codec_.HandOverRemainingItems(bytes, begin, end);
  }
  void UnpackParameters(TRemoteParameters& parameters) override;
  void CheckForException(const std::string& remoteName) override;

  void ShrinkBuffers() override { codec_.ShrinkBuffers(); }

 private:
  TMessageCodec codec_;
  // Null while unconnected; Transmit and ReadReply then fail at once.
  std::unique_ptr<TDataSocket> socket_;
  // The traffic password, with which PackLogin enciphers the login block.
  std::string password_;
  // Zero until ReadLoginChallenge fills it; it outlasts BeginPack, so the login request can be
  // started after the challenge is read.
  TLoginChallenge challenge_{};
  // The saved message as the codec finished it, sent again without repacking.
  std::vector<uint8_t> saved_;
  uint16_t savedCode_ = 0;
  bool useSaved_ = false;
};

// Remote sessions of this engine reach their servers through socket channels.
void RegisterRemoteChannels(TDataEngine& engine);

}  // namespace qdb
