#include "engine/storage/fault_point.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>

#include "engine/base/disk_file.h"
#include "engine/base/disk_flush_batch.h"
#include "engine/base/os_error.h"

namespace qdb {

namespace {

std::atomic<bool> gArmed{false};
std::atomic<int32_t> gStopAt{0};
std::atomic<bool> gTorn{false};
std::atomic<int32_t> gWrites{0};
// Set by HoldAtFaultPoint: the write numbered gStopAt runs it instead of ending the process.
std::function<void()> gHold;

std::atomic<bool> gCounting{false};
std::atomic<bool> gFailFlushes{false};
std::atomic<int32_t> gSparedFlushes{0};
std::mutex gActivityLock;
std::map<std::string, TFileActivity> gActivity;

std::atomic<bool> gKeepCopies{false};
std::mutex gCopiesLock;
std::string gCopiesFolder;

// The file a descriptor stands for.
std::string NameOf(int handle) {
  char name[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  const ssize_t length = readlink(link.c_str(), name, sizeof name - 1);
  return length > 0 ? std::string(name, static_cast<size_t>(length)) : link;
}

void Note(int handle, bool flush) {
  const std::string name = NameOf(handle);
  std::lock_guard<std::mutex> guard(gActivityLock);
  TFileActivity& activity = gActivity[name];
  if (flush) {
    ++activity.Flushes;
  } else {
    ++activity.Writes;
  }
  activity.FlushedLast = flush;
}

// The flushed file as the disk now holds it, copied into the copies' folder.
void KeepCopy(int handle) {
  const std::string name = NameOf(handle);
  std::vector<char> bytes(static_cast<size_t>(std::max<int64_t>(DiskFileSize(handle), 0)));
  for (size_t done = 0; done < bytes.size();) {
    const int32_t piece = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 20));
    const int32_t read = ReadDiskFileAt(handle, static_cast<int64_t>(done), &bytes[done], piece);
    if (read <= 0) break;
    done += static_cast<size_t>(read);
  }
  std::lock_guard<std::mutex> guard(gCopiesLock);
  std::ofstream copy(gCopiesFolder + name.substr(name.find_last_of('/') + 1),
                     std::ios::binary | std::ios::trunc);
  copy.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Whether the next flush is to fail.
bool FlushRefused() {
  if (!gFailFlushes.load(std::memory_order_relaxed)) return false;
  int32_t spared = gSparedFlushes.load();
  while (spared > 0)
    if (gSparedFlushes.compare_exchange_weak(spared, spared - 1)) return false;
  return true;
}

}  // namespace

void CountFileActivity(bool On) {
  std::lock_guard<std::mutex> guard(gActivityLock);
  gActivity.clear();
  gCounting = On;
}

std::map<std::string, TFileActivity> FileActivity() {
  std::lock_guard<std::mutex> guard(gActivityLock);
  return gActivity;
}

void FailFileFlushes(bool On, int32_t Spared) {
  gSparedFlushes = Spared;
  gFailFlushes = On;
}

bool FlushDiskFileAtFaultPoint(int handle) {
  if (FlushRefused()) {
    SetLastOSError(EIO);
    return false;
  }
  // The copies stand for the disk: the system's own flush would only slow the test down.
  const bool copied = gKeepCopies.load(std::memory_order_relaxed);
  if (copied) KeepCopy(handle);
  const bool flushed = copied || FlushDiskFile(handle);
  if (gCounting.load(std::memory_order_relaxed) && flushed) Note(handle, true);
  return flushed;
}

void KeepFlushedCopies(const std::string& Folder) {
  std::lock_guard<std::mutex> guard(gCopiesLock);
  gCopiesFolder = Folder;
  gKeepCopies = !Folder.empty();
}

std::vector<int> FlushDiskFilesAtFaultPoint(const std::vector<int>& handles) {
  // Refused flushes fail here; the others are handed over as usual.
  std::vector<int> handed = handles;
  std::vector<int> refused(handles.size(), 0);
  for (size_t i = 0; i < handles.size(); ++i)
    if (handles[i] >= 0 && FlushRefused()) {
      refused[i] = EIO;
      handed[i] = -1;
    }
  const bool copied = gKeepCopies.load(std::memory_order_relaxed);
  std::vector<int> results =
      copied ? std::vector<int>(handles.size(), kFlushNotTaken) : FlushDiskFilesTogether(handed);
  for (size_t i = 0; i < handles.size(); ++i) {
    if (refused[i] != 0) {
      results[i] = refused[i];
    } else if (results[i] == 0 && gCounting.load(std::memory_order_relaxed)) {
      Note(handles[i], true);
    }
  }
  return results;
}

void ArmFaultPoint(int32_t WriteNumber, bool Torn) {
  gHold = nullptr;
  gWrites = 0;
  gStopAt = WriteNumber;
  gTorn = Torn;
  gArmed = WriteNumber > 0;
}

void DisarmFaultPoint() {
  gArmed = false;
}

void HoldAtFaultPoint(int32_t WriteNumber, std::function<void()> Hold) {
  gArmed = false;
  gHold = std::move(Hold);
  gWrites = 0;
  gStopAt = WriteNumber;
  gTorn = false;
  gArmed = WriteNumber > 0;
}

int32_t FaultPointWrites() {
  return gWrites;
}

int32_t WriteDiskFileAtFaultPoint(int handle, int64_t offset, const void* buffer, int32_t count) {
  if (gCounting.load(std::memory_order_relaxed)) Note(handle, false);
  if (!gArmed.load(std::memory_order_relaxed))
    return WriteDiskFileAt(handle, offset, buffer, count);
  const int32_t number = ++gWrites;
  if (number != gStopAt) return WriteDiskFileAt(handle, offset, buffer, count);
  if (gHold) {
    gHold();
    return WriteDiskFileAt(handle, offset, buffer, count);
  }
  const int32_t part = gTorn ? count / 2 : count;
  if (part > 0) WriteDiskFileAt(handle, offset, buffer, part);
  // As a kill would: no destructor, no buffered output, no descriptor closed in order.
  _exit(kFaultPointExitCode);
}

}  // namespace qdb
