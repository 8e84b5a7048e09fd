#include "engine/sql/spilled_join_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

namespace {

// A block of the merged list, the unit of a look-up's read: 4 KB for the usual keys.
constexpr size_t kBlockEntries = 256;
// What the merge reads of each run at a time.
constexpr size_t kMergeEntries = 4096;

// A key's bytes as two numbers that order as the bytes do (big-endian words, zero-padded).
struct TKeyWords {
  uint64_t High = 0;
  uint64_t Low = 0;
  auto operator<=>(const TKeyWords&) const = default;
};

TKeyWords WordsOf(const uint8_t* key, size_t size) {
  uint8_t padded[16] = {};
  std::memcpy(padded, key, std::min(size, sizeof padded));
  TKeyWords words;
  std::memcpy(&words.High, padded, 8);
  std::memcpy(&words.Low, padded + 8, 8);
  words.High = __builtin_bswap64(words.High);
  words.Low = __builtin_bswap64(words.Low);
  return words;
}

int OpenWorkFile(const std::string& folder) {
  if (folder.empty()) return -1;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = folder;
  if (name.back() != '/') name += '/';
  name += "join-hash-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace

TSpilledJoinHash::TSpilledJoinHash(size_t keySize, size_t runEntries)
    : keySize_(keySize),
      entrySize_(keySize + sizeof(int32_t)),
      runEntries_(std::max<size_t>(runEntries, 1)) {}

TSpilledJoinHash::~TSpilledJoinHash() {
  if (fd_ >= 0) ::close(fd_);
}

bool TSpilledJoinHash::Open(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    fd_ = OpenWorkFile(folder);
    if (fd_ >= 0) return true;
  }
  return false;
}

bool TSpilledJoinHash::WriteAt(uint64_t at, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd_, bytes, size, static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    at += static_cast<uint64_t>(written);
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool TSpilledJoinHash::ReadAt(uint64_t at, uint8_t* bytes, size_t size) const {
  while (size > 0) {
    const ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    at += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool TSpilledJoinHash::Add(const uint8_t* key, int32_t record) {
  if (gathered_.empty()) gathered_.reserve(runEntries_ * entrySize_);
  const size_t at = gathered_.size();
  gathered_.resize(at + entrySize_);
  std::memcpy(gathered_.data() + at, key, keySize_);
  std::memcpy(gathered_.data() + at + keySize_, &record, sizeof record);
  ++entries_;
  return gathered_.size() < runEntries_ * entrySize_ || WriteRun();
}

bool TSpilledJoinHash::WriteRun() {
  const size_t count = gathered_.size() / entrySize_;
  if (count == 0) return true;
  // Sorted by the key's words, equal keys in the order they came.
  struct TSorted {
    TKeyWords Key;
    uint32_t At;
  };
  std::vector<TSorted> order(count);
  for (size_t i = 0; i < count; ++i)
    order[i] = {WordsOf(KeyAt(gathered_, i), keySize_), static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.end(), [](const TSorted& a, const TSorted& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.At < b.At;
  });
  std::vector<uint8_t> sorted(gathered_.size());
  for (size_t i = 0; i < count; ++i)
    std::memcpy(sorted.data() + i * entrySize_, KeyAt(gathered_, order[i].At), entrySize_);
  gathered_.clear();
  if (!WriteAt(end_, sorted.data(), sorted.size())) return false;
  runs_.push_back({end_, count});
  end_ += sorted.size();
  return true;
}

bool TSpilledJoinHash::Finish(const std::function<bool()>& due) {
  if (!WriteRun()) return false;
  // One run is the list already; more are merged after the last, equal keys taken from the
  // earlier run first so that they keep the cursor's order.
  const bool merged = runs_.size() > 1;
  listAt_ = merged ? end_ : (runs_.empty() ? 0 : runs_.front().At);
  struct TSource {
    std::vector<uint8_t> Buffer;
    size_t Held = 0;  // entries in the buffer
    size_t Next = 0;  // in the buffer
    size_t Read = 0;  // entries of the run read so far
  };
  std::vector<TSource> sources(runs_.size());
  const auto refill = [&](size_t run) {
    TSource& source = sources[run];
    const size_t count = std::min(kMergeEntries, runs_[run].Count - source.Read);
    source.Buffer.resize(count * entrySize_);
    source.Held = count;
    source.Next = 0;
    if (count == 0) return true;
    const bool read = ReadAt(runs_[run].At + source.Read * entrySize_, source.Buffer.data(),
                             count * entrySize_);
    source.Read += count;
    return read;
  };
  // The runs by their next key, equal keys by run.
  struct THead {
    TKeyWords Key;
    size_t Run;
    bool operator>(const THead& other) const {
      return Key != other.Key ? Key > other.Key : Run > other.Run;
    }
  };
  const auto head = [&](size_t run) {
    return THead{WordsOf(KeyAt(sources[run].Buffer, sources[run].Next), keySize_), run};
  };
  std::priority_queue<THead, std::vector<THead>, std::greater<>> pending;
  for (size_t run = 0; run < runs_.size(); ++run) {
    if (!refill(run)) return false;
    if (sources[run].Held > 0) pending.push(head(run));
  }
  std::vector<uint8_t> out;
  out.reserve(kBlockEntries * entrySize_);
  uint64_t written = listAt_;
  blockKeys_.clear();
  blocks_ = 0;
  size_t listed = 0;
  while (!pending.empty()) {
    const size_t run = pending.top().Run;
    pending.pop();
    TSource& source = sources[run];
    const uint8_t* entry = KeyAt(source.Buffer, source.Next);
    if (listed % kBlockEntries == 0) {
      blockKeys_.insert(blockKeys_.end(), entry, entry + keySize_);
      ++blocks_;
    }
    ++listed;
    if (merged) out.insert(out.end(), entry, entry + entrySize_);
    if (++source.Next == source.Held && !refill(run)) return false;
    if (source.Next < source.Held) pending.push(head(run));
    if (out.size() == kBlockEntries * entrySize_ || (pending.empty() && !out.empty())) {
      if (!WriteAt(written, out.data(), out.size())) return false;
      written += out.size();
      out.clear();
      if (due()) return false;
    }
  }
  block_.resize(kBlockEntries * entrySize_);
  return true;
}

void TSpilledJoinHash::Find(const uint8_t* key, std::vector<int32_t>& records) {
  records.clear();
  if (blocks_ == 0) return;
  // The first block whose first key is not below the key: the key's first entry lies in the
  // block before it, or at its start.
  size_t low = 0;
  size_t high = blocks_;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (std::memcmp(blockKeys_.data() + middle * keySize_, key, keySize_) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  for (size_t block = low == 0 ? 0 : low - 1; block < blocks_; ++block) {
    const size_t first = block * kBlockEntries;
    const size_t count = std::min(kBlockEntries, entries_ - first);
    if (!ReadAt(listAt_ + first * entrySize_, block_.data(), count * entrySize_))
      RaiseError(QDB_READERR);
    for (size_t at = 0; at < count; ++at) {
      const uint8_t* entry = KeyAt(block_, at);
      const int order = std::memcmp(entry, key, keySize_);
      if (order > 0) return;
      if (order < 0) continue;
      int32_t record = 0;
      std::memcpy(&record, entry + keySize_, sizeof record);
      records.push_back(record);
    }
  }
}

}  // namespace qdb
