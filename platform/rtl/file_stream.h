// TFileStream: a stream over a file on disk.
#pragma once

#include <string>

#include "platform/rtl/streams.h"

enum class TFileMode {
  fmCreate,         // create or truncate, read and write
  fmOpenRead,       // existing file, read only
  fmOpenWrite,      // existing file, write only
  fmOpenReadWrite,  // existing file, read and write
  fmCreateNoLink,   // as fmCreate, but fails where the name is a symbolic link
};

class TFileStream : public TStream {
 public:
  // Raises EStreamError "Cannot open file \"%s\". %s" (or "Cannot create file") on failure.
  TFileStream(const std::string& file_name, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return file_name_; }

 private:
  std::string file_name_;
  int fd_ = -1;
};
