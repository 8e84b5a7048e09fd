#include "tests/engine/storage/lock_list_fuzz_core.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb::lock_list_fuzz {

namespace {

const char* const kTables[] = {"t1", "t2", "t3"};
constexpr int32_t kCount = 7;

// The folder of the three tables, made once a process; lock waits of one attempt, so that a lock
// the holder keeps out fails at once.
class TFolder {
 public:
  TFolder() {
    storage_testing::PrepareEngine();
    TDataEngine& engine = GetDataEngine();
    engine.ReadLockRetries = 0;
    engine.WriteLockRetries = 0;
    engine.TransLockRetries = 0;
    TDataSession maker(&engine);
    storage_testing::PrepareSession(maker);
    TDataDirectory* directory = maker.OpenDataDirectory("Dados", FScratch.Path(), false, false);
    for (const char* table : kTables) storage_testing::CreateTestTable(*directory, table);
    maker.CloseDataDirectory(directory);
  }
  const std::string& Path() const { return FScratch.Path(); }

 private:
  TScratchFolder FScratch;
};

const TFolder& Folder() {
  static const TFolder folder;
  return folder;
}

// A workstation: a session of its own on the folder.
class TWorkstation {
 public:
  explicit TWorkstation(const std::string& path) : FSession(&GetDataEngine()) {
    storage_testing::PrepareSession(FSession);
    FLocks = FSession.OpenDataDirectory("Dados", path, false, false)->Locks();
  }
  TDataDirectoryLocks& Locks() { return *FLocks; }

 private:
  TDataSession FSession;
  TDataDirectoryLocks* FLocks = nullptr;
};

std::string Lowered(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The names of the list, false when it does not parse as a whole list would: its size, a name cut
// short or spelled with a control character, a table listed twice.
bool ParseWhole(const std::vector<uint8_t>& bytes, std::vector<std::string>& names) {
  names.clear();
  if (bytes.size() < 8) return false;
  const int64_t size = GetInt32LE(bytes.data() + 4);
  if (size < 4 || 4 + size > static_cast<int64_t>(bytes.size())) return false;
  std::set<std::string> seen;
  for (size_t at = 8; at < static_cast<size_t>(4 + size);) {
    const size_t length = bytes[at];
    if (length == 0 || at + 1 + length > static_cast<size_t>(4 + size) || names.size() >= 4096)
      return false;
    std::string name(reinterpret_cast<const char*>(&bytes[at + 1]), length);
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }))
      return false;
    if (name.front() != '/' && !seen.insert(Lowered(name)).second) return false;
    names.push_back(std::move(name));
    at += 1 + length;
  }
  return true;
}

std::string Fault(const std::string& what, const std::vector<std::string>& listed) {
  std::string text = what + "; the list written:";
  for (const std::string& name : listed) text += " [" + name + "]";
  return text;
}

}  // namespace

std::vector<uint8_t> ListBytes(const std::vector<std::string>& Names, int32_t Count,
                               int32_t Size) {
  std::vector<uint8_t> bytes(8, 0);
  for (const std::string& name : Names) {
    bytes.push_back(static_cast<uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  PutInt32LE(bytes.data(), Count);
  PutInt32LE(bytes.data() + 4, Size >= 0 ? Size : static_cast<int32_t>(bytes.size() - 4));
  return bytes;
}

std::vector<std::string> ListedNames(const std::vector<uint8_t>& Bytes) {
  std::vector<std::string> names;
  if (Bytes.size() < 8) return names;
  // A list shorter than the one before it leaves that one's tail behind its end.
  size_t end = Bytes.size();
  if (const int64_t size = GetInt32LE(Bytes.data() + 4); size >= 4 && 4 + size <= static_cast<int64_t>(end))
    end = static_cast<size_t>(4 + size);
  for (size_t at = 8; at < end && Bytes[at] != 0 && at + 1 + Bytes[at] <= end; at += 1 + Bytes[at])
    names.emplace_back(reinterpret_cast<const char*>(&Bytes[at + 1]), Bytes[at]);
  return names;
}

std::vector<std::string> ListBefore(uint8_t Setup) {
  std::vector<std::string> names;
  for (int i = 1; i <= ((Setup >> 3) & 7); ++i) names.push_back("F" + std::to_string(1000000 + i));
  std::vector<std::string> tables(std::begin(kTables), std::end(kTables));
  if ((Setup & 0x80) != 0) std::reverse(tables.begin(), tables.end());
  names.insert(names.end(), tables.begin(), tables.end());
  return names;
}

std::vector<uint8_t> EncodeDamage(uint8_t Setup, const std::vector<uint8_t>& AfterCount) {
  std::vector<uint8_t> bytes{Setup};
  bytes.insert(bytes.end(), AfterCount.begin(), AfterCount.end());
  return bytes;
}

std::string FuzzDamagedLockList(std::span<const uint8_t> Bytes) {
  if (Bytes.empty()) return {};
  const uint8_t setup = Bytes[0];
  const std::string held = kTables[(setup & 3) % 3];
  const bool reading = (setup & 4) != 0;
  const std::string& path = Folder().Path();
  const std::string lockFile = path + "qdb.lck";
  std::vector<uint8_t> damaged(4, 0);
  PutInt32LE(damaged.data(), (setup & 0x40) != 0 ? kCount : kCount + 1);
  damaged.insert(damaged.end(), Bytes.begin() + 1, Bytes.end());
  // A damage that leaves a whole list of other IDs is no damage anybody can see: nothing to check.
  std::vector<std::string> listed;
  if (ParseWhole(damaged, listed)) return {};

  WriteFileBytes(lockFile, ListBytes(ListBefore(setup), kCount));
  std::string fault;
  try {
    TWorkstation holder(path);
    TDataTableLocks* holding = holder.Locks().AddDataTable(held);
    const size_t heldPlace = static_cast<size_t>(holding->TableID()) - 1;
    if (reading)
      holding->ReadLock();
    else
      holding->WriteLock(false);
    WriteFileBytes(lockFile, damaged);

    TWorkstation newcomer(path);
    TDataTableLocks* table = newcomer.Locks().AddDataTable(held);
    listed = ListedNames(ReadFileBytes(lockFile));
    std::set<std::string> seen;
    for (const std::string& name : listed)
      if (name.front() != '/' && !seen.insert(Lowered(name)).second)
        return Fault(name + " listed twice", listed);
    if (heldPlace < listed.size() && listed[heldPlace] != TDataTableLocks::kLockedLostEntry &&
        Lowered(listed[heldPlace]) != held)
      return Fault("the ID " + held + " is held under given to " + listed[heldPlace], listed);
    if (!reading) {
      const uint16_t code = ErrorCodeOf([&] { table->ReadLock(); });
      if (code != QDB_READLOCK)
        return Fault("the newcomer's read lock of " + held + " gave " + std::to_string(code),
                     listed);
    }
    const uint16_t code = ErrorCodeOf([&] { table->WriteLock(true); });
    if (code != QDB_WRITELOCK)
      return Fault("the newcomer's write lock of " + held + " gave " + std::to_string(code),
                   listed);
    if (!table->LockStates().Empty()) return Fault("a refused lock left a lock state", listed);

    if (reading)
      holding->ReadUnlock();
    else
      holding->WriteUnlock(false);
    if (const uint16_t after = ErrorCodeOf([&] { table->WriteLock(true); }); after != 0)
      return Fault("once the holder let go, the newcomer's write lock gave " +
                       std::to_string(after),
                   listed);
    // The holder reads the list anew before its next lock, and is kept out in turn.
    const uint16_t again = ErrorCodeOf([&] { holding->ReadLock(); });
    table->WriteUnlock(true);
    if (again != QDB_READLOCK)
      fault = Fault("the holder's read lock beside the newcomer's write lock gave " +
                        std::to_string(again),
                    listed);
  } catch (const EQDBEngineError& e) {
    return Fault("engine error " + std::to_string(e.ErrorCode()) + ": " + e.Message(), listed);
  }
  return fault;
}

std::vector<std::vector<uint8_t>> LockListSeeds() {
  const auto afterCount = [](const std::vector<uint8_t>& list) {
    return std::vector<uint8_t>(list.begin() + 4, list.end());
  };
  // Names read up to a byte that ends the list: the size runs past the end of the file.
  const auto readable = [&](const std::vector<std::string>& names) {
    std::vector<uint8_t> list = ListBytes(names, kCount, 90000);
    list.push_back(0);
    return afterCount(list);
  };
  std::vector<std::vector<uint8_t>> seeds;
  // t1 held under ID 1; the damaged list spells another table there, or t3 twice.
  for (const auto& names : std::vector<std::vector<std::string>>{
           {"t2"}, {"t3"}, {"t3", "t2", "t3"}, {"t2", "t1", "t3"}, {}})
    seeds.push_back(EncodeDamage(0x00, readable(names)));
  // A whole list that names t3 twice.
  seeds.push_back(EncodeDamage(0x00, afterCount(ListBytes({"t3", "t2", "t3", "t1"}, kCount))));
  // Names zeroed, the size kept, t3 held under the last ID after five names of tables gone.
  std::vector<uint8_t> zeroed = afterCount(ListBytes(ListBefore(0x2A), kCount));
  std::fill(zeroed.begin() + 4, zeroed.end(), 0);
  seeds.push_back(EncodeDamage(0x2A, zeroed));
  // Read locks, the order reversed, the count kept: the list undamaged but for its size.
  seeds.push_back(EncodeDamage(0xC5, readable(ListBefore(0xC5))));
  // A read lock of t3 under ID 4, the last name cut short.
  std::vector<uint8_t> cut = afterCount(ListBytes(ListBefore(0x0E), kCount));
  cut.pop_back();
  seeds.push_back(EncodeDamage(0x0E, cut));
  return seeds;
}

}  // namespace qdb::lock_list_fuzz
