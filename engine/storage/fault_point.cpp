#include "engine/storage/fault_point.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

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
std::atomic<bool> gEveryStep{false};

std::atomic<bool> gCounting{false};
std::atomic<bool> gFailFlushes{false};
std::atomic<int32_t> gSparedFlushes{0};
std::mutex gActivityLock;
std::map<std::string, TFileActivity> gActivity;

std::atomic<bool> gKeepCopies{false};
std::mutex gCopiesLock;
std::string gCopiesFolder;

// The power cut over one folder: each file by an identity of its own (its inode, until its last
// name goes), its bytes as last flushed in Image/<identity>, the folder's names as last flushed
// in Image/names.
std::atomic<bool> gKeepImage{false};
std::mutex gImageLock;
std::string gImageFolder;
std::string gImagePath;
std::map<ino_t, int32_t> gIdentities;
int32_t gNextIdentity = 0;
// Every write made while the image is kept, in order, for a power cut that keeps each write not
// yet flushed at random: Image/writes holds per write its identity, offset and length, then its
// bytes; Image/<identity>.flushed the number of writes logged when that file was last flushed.
std::ofstream gWriteLog;
int64_t gWritesLogged = 0;

// The identity of a file by its inode; the caller holds gImageLock.
int32_t IdentityOf(ino_t inode) {
  auto found = gIdentities.find(inode);
  if (found == gIdentities.end()) found = gIdentities.emplace(inode, ++gNextIdentity).first;
  return found->second;
}

// The folder's names and their identities as they stand, written as the image's names; the
// caller holds gImageLock.
void KeepImageNames() {
  std::ostringstream names;
  for (const auto& entry : std::filesystem::directory_iterator(gImageFolder)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names << entry.path().filename().string() << '\t' << IdentityOf(info.st_ino) << '\n';
  }
  std::ofstream(gImagePath + "names", std::ios::trunc) << names.str();
}

// The bytes an open file holds now (as many as could be read).
std::vector<char> WholeFile(int handle) {
  std::vector<char> bytes(static_cast<size_t>(std::max<int64_t>(DiskFileSize(handle), 0)));
  for (size_t done = 0; done < bytes.size();) {
    const int32_t piece = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 20));
    const int32_t read = ReadDiskFileAt(handle, static_cast<int64_t>(done), &bytes[done], piece);
    if (read <= 0) break;
    done += static_cast<size_t>(read);
  }
  return bytes;
}

// The bytes an open file holds now, as the image's copy of its identity.
void KeepImageBytes(int handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) return;
  const std::vector<char> bytes = WholeFile(handle);
  std::lock_guard<std::mutex> guard(gImageLock);
  const std::string identity = gImagePath + std::to_string(IdentityOf(info.st_ino));
  std::ofstream copy(identity, std::ios::binary | std::ios::trunc);
  copy.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(identity + ".flushed", std::ios::trunc) << gWritesLogged;
}

// A write about to be made, logged whole before it is (the process may end at it), so that the
// image can keep it or not.
void LogImageWrite(int handle, int64_t offset, const void* buffer, int32_t count) {
  struct stat info {};
  if (count <= 0 || fstat(handle, &info) != 0) return;
  std::lock_guard<std::mutex> guard(gImageLock);
  gWriteLog << IdentityOf(info.st_ino) << ' ' << offset << ' ' << count << '\n';
  gWriteLog.write(static_cast<const char*>(buffer), count);
  gWriteLog.flush();
  ++gWritesLogged;
}

// A file about to lose a name: when that is its last, its inode may come back as another file's,
// which must then be another identity.
bool LastName(const std::string& name, ino_t& inode) {
  struct stat info {};
  if (lstat(SystemFileName(name).c_str(), &info) != 0 || info.st_nlink != 1) return false;
  inode = info.st_ino;
  return true;
}

void ForgetIdentity(ino_t inode) {
  std::lock_guard<std::mutex> guard(gImageLock);
  gIdentities.erase(inode);
}

// One step of a run armed at every step: the chosen one ends the process before it is done.
void Step() {
  if (!gArmed.load(std::memory_order_relaxed) || !gEveryStep.load(std::memory_order_relaxed))
    return;
  if (++gWrites == gStopAt) _exit(kFaultPointExitCode);
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(SystemFileName(a), b, error);
}

// Every deletion, rename and folder flush of the file layer, just before it is made.
bool ObserveStep(TDiskStep step, const std::string& name, const std::string& target) {
  Step();
  if (!gKeepImage.load(std::memory_order_relaxed)) return false;
  ino_t inode = 0;
  switch (step) {
    case TDiskStep::Delete:
      if (LastName(name, inode)) ForgetIdentity(inode);
      return false;
    case TDiskStep::Replace:
      if (LastName(target, inode)) ForgetIdentity(inode);
      return false;
    case TDiskStep::Rename:
      return false;
    case TDiskStep::FlushFolder: {
      std::lock_guard<std::mutex> guard(gImageLock);
      if (!SameFolder(name, gImageFolder)) return false;
      KeepImageNames();
      return true;
    }
  }
  return false;
}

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
  const std::vector<char> bytes = WholeFile(handle);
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
  Step();
  if (FlushRefused()) {
    SetLastOSError(EIO);
    return false;
  }
  // The copies stand for the disk: the system's own flush would only slow the test down.
  const bool imaged = gKeepImage.load(std::memory_order_relaxed);
  if (imaged) KeepImageBytes(handle);
  const bool copied = gKeepCopies.load(std::memory_order_relaxed);
  if (copied) KeepCopy(handle);
  const bool flushed = copied || imaged || FlushDiskFile(handle);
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
  const bool copied =
      gKeepCopies.load(std::memory_order_relaxed) || gKeepImage.load(std::memory_order_relaxed);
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
  gEveryStep = false;
  gWrites = 0;
  gStopAt = WriteNumber;
  gTorn = Torn;
  gArmed = WriteNumber > 0;
}

void ArmFaultPointAtEveryStep(int32_t StepNumber) {
  ArmFaultPoint(StepNumber, false);
  gEveryStep = true;
  ObserveDiskSteps(ObserveStep);
  // Counting from zero on, so that a run can tell its number of steps.
  if (StepNumber <= 0) {
    gStopAt = 0;
    gArmed = true;
  }
}

void KeepFolderImage(const std::string& Folder, const std::string& Image) {
  {
    std::lock_guard<std::mutex> guard(gImageLock);
    gKeepImage = false;
    gIdentities.clear();
    gImageFolder = Folder;
    gImagePath = Image;
    gWriteLog.close();
    gWritesLogged = 0;
    if (Image.empty()) return;
    gWriteLog.open(Image + "writes", std::ios::binary | std::ios::trunc);
    KeepImageNames();
  }
  ObserveDiskSteps(ObserveStep);
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    if (!entry.is_regular_file()) continue;
    const int handle = OpenDiskFile(entry.path().string(), true, false);
    if (handle < 0) continue;
    KeepImageBytes(handle);
    CloseDiskFile(handle);
  }
  gKeepImage = true;
}

namespace {

struct TLoggedWrite {
  int64_t Number = 0;
  int64_t Offset = 0;
  std::string Bytes;
};

// The logged writes by identity, in the order they were made.
std::map<int32_t, std::vector<TLoggedWrite>> LoggedWrites(const std::string& Image) {
  std::map<int32_t, std::vector<TLoggedWrite>> writes;
  std::ifstream log(Image + "writes", std::ios::binary);
  int32_t identity = 0;
  TLoggedWrite write;
  int32_t count = 0;
  for (int64_t number = 0; log >> identity >> write.Offset >> count && log.get() == '\n';
       ++number) {
    write.Number = number;
    write.Bytes.assign(static_cast<size_t>(count), '\0');
    // A write logged only in part was never made.
    if (!log.read(write.Bytes.data(), count)) break;
    writes[identity].push_back(write);
  }
  return writes;
}

// Each write made after the file's last flush laid over its flushed bytes, or not, at random.
void KeepWritesAtRandom(const std::string& Image, int32_t identity, const std::string& name,
                        const std::vector<TLoggedWrite>& writes, std::mt19937& random) {
  int64_t flushed = 0;
  std::ifstream(Image + std::to_string(identity) + ".flushed") >> flushed;
  std::fstream file(name, std::ios::binary | std::ios::in | std::ios::out);
  for (const TLoggedWrite& write : writes) {
    if (write.Number < flushed || random() % 2 == 0) continue;
    file.seekp(write.Offset);
    file.write(write.Bytes.data(), static_cast<std::streamsize>(write.Bytes.size()));
  }
}

}  // namespace

void RebuildFolderImage(const std::string& Image, const std::string& Target, uint32_t Seed) {
  const auto writes = Seed == 0 ? std::map<int32_t, std::vector<TLoggedWrite>>()
                                : LoggedWrites(Image);
  std::mt19937 random(Seed);
  std::ifstream names(Image + "names");
  std::string line;
  while (std::getline(names, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string bytes = Image + line.substr(tab + 1);
    const std::string name = Target + line.substr(0, tab);
    if (std::filesystem::exists(bytes)) {
      std::filesystem::copy_file(bytes, name, std::filesystem::copy_options::overwrite_existing);
    } else {
      std::ofstream(name, std::ios::trunc);
    }
    const auto logged = writes.find(std::stoi(line.substr(tab + 1)));
    if (logged != writes.end()) KeepWritesAtRandom(Image, logged->first, name, logged->second, random);
  }
}

void DisarmFaultPoint() {
  gArmed = false;
}

void HoldAtFaultPoint(int32_t WriteNumber, std::function<void()> Hold) {
  gArmed = false;
  gHold = std::move(Hold);
  gEveryStep = false;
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
  if (gKeepImage.load(std::memory_order_relaxed)) LogImageWrite(handle, offset, buffer, count);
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
