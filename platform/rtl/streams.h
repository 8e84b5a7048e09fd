// Streams: TStream, the byte-stream interface BLOB values, parameters and table contents travel
// through, and TMemoryStream, a stream over a growable block of memory.
//
// Read and Write move at most the given count and return how many bytes moved; ReadBuffer and
// WriteBuffer insist on the whole count and raise EStreamError otherwise. The position may be
// set past the end; reading there gives nothing, and writing there fills the gap with zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Raise EStreamError "Stream read error" / "Stream write error" on a short transfer.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position, or the whole source from its start when count
  // is 0; returns the number copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  // The rest of the stream from its position, and a whole byte block written at the position.
  std::vector<uint8_t> ReadAll();
  void WriteBytes(const std::vector<uint8_t>& bytes) {
    WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear();
  const std::vector<uint8_t>& Bytes() const { return data_; }
  uint8_t* Memory() { return data_.data(); }

  // Replaces the content with the whole of `source` (from its start) and rewinds.
  void LoadFromStream(TStream& source);
  // Writes the whole content at the destination's position.
  void SaveToStream(TStream& dest);
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name);

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};
