#include "engine/storage/positioned_io.h"

namespace qdb {

void ReadAt(TEngineFile& file, int64_t position, void* buffer, int32_t size) {
  TEngineFileLock hold(file);
  file.Seek(position, TBaseFile::kFromStart);
  file.Read(buffer, size);
}

void WriteAt(TEngineFile& file, int64_t position, const void* buffer, int32_t size) {
  TEngineFileLock hold(file);
  file.Seek(position, TBaseFile::kFromStart);
  file.Write(buffer, size);
}

void CutAt(TEngineFile& file, int64_t position) {
  WriteAt(file, position, nullptr, 0);
}

int64_t SizeOf(TEngineFile& file) {
  TEngineFileLock hold(file);
  return file.GetSize();
}

}  // namespace qdb
