// The parameter block: the in-parameters of a statement execution or a procedure call, and the
// out-parameters of a procedure reply.
//
//   item            width        content
//   count           2            N, a Word
//   N definitions   768 each     the parameters' field definition images, memory fields included
//   N values        slot + 1     each parameter's slot of the record buffer: null flag and DataSize
//                                bytes; a BLOB's slot is 9 bytes (null flag, length, reference)
//                                and is followed by an item of the BLOB's bytes
//
// In memory a BLOB slot holds the length and a ParamDataHandles handle of the bytes
// (param_data_handles.h); on the wire its reference bytes are zero and a reader uses only the
// null flag and the length. A reader lays the record out afresh, each parameter's Offset from 0
// in order, a BLOB's DataSize 8.
//
// A reader refuses with 15002 more than 1,024 parameters, a record over the codec's ceiling or
// with an offset beyond 65,535, a value item longer than its slot (a BLOB slot item longer than
// 13 bytes), and a BLOB item other than its announced length.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/remote/message_codec.h"

namespace qdb {

inline constexpr int32_t kMaxParameters = 1024;
inline constexpr int32_t kBlobSlotSize = 8;
inline constexpr int32_t kBlobSlotScratchSize = 13;

// A read parameter block: the definitions, the record buffer laid out for them and the BLOB
// values the record's slots refer to. It owns the BLOB bytes and gives their handles back when
// it is destroyed.
class TParameterBlock {
 public:
  TParameterBlock() = default;
  ~TParameterBlock();
  TParameterBlock(TParameterBlock&& other) noexcept;
  TParameterBlock& operator=(TParameterBlock&& other) noexcept;
  TParameterBlock(const TParameterBlock&) = delete;
  TParameterBlock& operator=(const TParameterBlock&) = delete;

  std::vector<TFieldDefinition> Definitions;
  std::vector<uint8_t> RecordBuffer;

  int32_t BlobCount() const { return static_cast<int32_t>(blobs_.size()); }
  // Takes a BLOB's bytes and answers the handle that now stands for them.
  uint32_t AddBlob(std::unique_ptr<uint8_t[]> bytes);

 private:
  void ReleaseBlobs();

  struct TBlobValue {
    std::unique_ptr<uint8_t[]> Bytes;
    uint32_t Handle = 0;
  };
  std::vector<TBlobValue> blobs_;
};

// Writes the block for the definitions and their record; no record writes the count 0 alone.
// A definition whose slot lies outside the record raises Exception.
void PackParameters(TMessageCodec& codec, std::span<const TFieldDefinition> definitions,
                    std::span<const uint8_t> record);

TParameterBlock UnpackParameters(TMessageCodec& codec);

}  // namespace qdb
