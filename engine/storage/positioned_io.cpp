#include "engine/storage/positioned_io.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

namespace {

// A transfer happens at its position or not at all: a position before the file's start raises.
void CheckPosition(const TEngineFile& file, int64_t position, uint16_t errorCode) {
  if (position >= 0) return;
  TErrorNames names;
  names.TableName = file.ProperFileName();
  RaiseError(errorCode, names);
}

}  // namespace

void ReadAt(TEngineFile& file, int64_t position, void* buffer, int32_t size) {
  CheckPosition(file, position, QDB_READERR);
  file.ReadAtPosition(position, buffer, size);
}

void WriteAt(TEngineFile& file, int64_t position, const void* buffer, int32_t size) {
  CheckPosition(file, position, QDB_WRITEERR);
  file.WriteAtPosition(position, buffer, size);
}

void CutAt(TEngineFile& file, int64_t position) {
  WriteAt(file, position, nullptr, 0);
}

int64_t SizeOf(TEngineFile& file) {
  TEngineFileLock hold(file);
  return file.GetSize();
}

}  // namespace qdb
