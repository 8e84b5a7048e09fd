#include "engine/storage/file_registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"
#include "engine/storage/plain_names.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

class FileRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { FileRegistry(true).Reset(); }

  int32_t Open(TFileRegistry& registry, const std::string& name, bool exclusive, TBaseFile*& file) {
    bool markedReadOnly = false;
    bool readOnly = false;
    return registry.OpenFile(name, file, markedReadOnly, readOnly, exclusive, false, false);
  }

  // Creates a file and closes it again. The handle is taken before the file pointer is read:
  // an argument list would leave that order to the compiler.
  void CreateClosed(TFileRegistry& registry, const std::string& name) {
    TBaseFile* file = nullptr;
    const int32_t handle = registry.CreateFile(name, file, false, false);
    registry.CloseFile(file, handle);
  }

  TScratchFolder scratch_;
  const std::string dir_ = scratch_.Path();
  TFileRegistry& disk_ = FileRegistry(false);
  TFileRegistry& memory_ = FileRegistry(true);
};

TEST_F(FileRegistryTest, TwoSharedOpensShareOneObjectWhateverTheCase) {
  TBaseFile* made = nullptr;
  const int32_t created = disk_.CreateFile(dir_ + "T09_ACER.DAT", made, false, false);
  ASSERT_GT(created, 0);
  disk_.CloseFile(made, created);
  EXPECT_EQ(disk_.Count(), 0u);

  TBaseFile* first = nullptr;
  TBaseFile* second = nullptr;
  const int32_t h1 = Open(disk_, dir_ + "T09_ACER.DAT", false, first);
  const int32_t h2 = Open(disk_, "  " + dir_ + "t09_acer.dat", false, second);
  ASSERT_GT(h1, 0);
  ASSERT_GT(h2, 0);
  EXPECT_EQ(first, second);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(disk_.Count(), 1u);
  EXPECT_EQ(disk_.CloseFile(first, h1), 0);
  EXPECT_EQ(disk_.Count(), 1u);
  EXPECT_EQ(disk_.CloseFile(first, h2), 0);
  EXPECT_EQ(disk_.Count(), 0u);
  EXPECT_EQ(disk_.CloseFile(first, h2), -11010);  // no longer registered
}

// A disk name exists when a file answers to it whatever the letter case; a folder never does.
TEST_F(FileRegistryTest, ADiskNameExistsOnlyAsAFile) {
  std::filesystem::create_directory(dir_ + "Resultados");
  std::ofstream(dir_ + "T05_AUTO.DAT") << "x";
  const struct {
    const char* Name;
    bool Exists;
  } cases[] = {{"T05_AUTO.DAT", true},
               {"t05_auto.dat", true},
               {"T05_AUTO.IDX", false},
               {"Resultados", false},
               {"RESULTADOS", false}};
  for (const auto& c : cases) EXPECT_EQ(disk_.FileExists(dir_ + c.Name, false), c.Exists) << c.Name;
}

TEST_F(FileRegistryTest, ExclusiveUseAndCreationRefuseAFileInUse) {
  const std::string name = dir_ + "t01_usua.dat";
  TBaseFile* file = nullptr;
  const int32_t created = disk_.CreateFile(name, file, false, false);  // always exclusive
  ASSERT_GT(created, 0);
  TBaseFile* other = nullptr;
  EXPECT_EQ(Open(disk_, name, false, other), -11013);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(disk_.CreateFile(name, other, false, false), -11013);
  disk_.CloseFile(file, created);

  const int32_t shared = Open(disk_, name, false, file);
  ASSERT_GT(shared, 0);
  EXPECT_EQ(Open(disk_, name, true, other), -11013);
  EXPECT_EQ(disk_.RenameFile(name, dir_ + "x.dat"), -11013);
  EXPECT_EQ(disk_.DeleteFile(name), -11013);
  disk_.CloseFile(file, shared);
  EXPECT_EQ(disk_.DeleteFile(name), 0);
  EXPECT_FALSE(disk_.FileExists(name, false));
  EXPECT_EQ(Open(disk_, name, false, other), -11010);
}

TEST_F(FileRegistryTest, AMemoryFileLivesUntilDeletedOrReset) {
  const std::string name = "Memory/T04_LEIT.dat";
  TBaseFile* file = nullptr;
  int32_t handle = memory_.CreateFile(name, file, false, false);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(file->Write(handle, "abc", 3), 3);
  memory_.CloseFile(file, handle);
  EXPECT_EQ(memory_.Count(), 1u);

  TBaseFile* again = nullptr;
  handle = Open(memory_, name, false, again);
  EXPECT_EQ(again, file);
  EXPECT_EQ(again->FileSize(), 3);
  memory_.CloseFile(again, handle);

  // Creating a registered, closed name reuses its object and starts it afresh.
  handle = memory_.CreateFile(name, again, false, false);
  EXPECT_EQ(again, file);
  EXPECT_EQ(again->FileSize(), 0);
  memory_.CloseFile(again, handle);

  EXPECT_EQ(memory_.DeleteFile(name), 0);
  EXPECT_EQ(Open(memory_, name, false, again), -11010);
  EXPECT_EQ(memory_.DeleteFile(name), -11010);

  handle = memory_.CreateFile(name, file, false, false);
  memory_.CloseFile(file, handle);
  memory_.Reset();
  EXPECT_EQ(Open(memory_, name, false, again), -11010);
}

// Closing an object the registry has already freed (an engine file closing again after its
// close raised, or after the registry's reset) answers that nothing of it is registered, without
// reading the freed object.
TEST_F(FileRegistryTest, ClosingAFreedObjectAnswersNotRegistered) {
  // How the object is freed once made: by its close alone, by deleting its name, by a reset.
  enum class TFreed { ByClose, ByDelete, ByReset };
  const struct {
    const char* How;
    bool InMemory;
    bool Temporary;
    TFreed Freed;
  } ways[] = {
      {"the last close of a disk file", false, false, TFreed::ByClose},
      {"the last close of a temporary disk file", false, true, TFreed::ByClose},
      {"the last close of a temporary in-memory file", true, true, TFreed::ByClose},
      {"an in-memory file deleted by name", true, false, TFreed::ByDelete},
      {"a reset with the disk file open", false, false, TFreed::ByReset},
      {"a reset with the in-memory file open", true, false, TFreed::ByReset},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.How);
    TFileRegistry registry(way.InMemory);
    const std::string name = (way.InMemory ? "Memory/" : dir_) + "freed.dat";
    TBaseFile* file = nullptr;
    const int32_t handle = registry.CreateFile(name, file, way.Temporary, false);
    ASSERT_GT(handle, 0);
    if (way.Freed == TFreed::ByReset) {
      registry.Reset();
    } else {
      EXPECT_EQ(registry.CloseFile(file, handle), 0);
    }
    if (way.Freed == TFreed::ByDelete) {
      EXPECT_EQ(registry.DeleteFile(name), 0);
    }
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_EQ(registry.CloseFile(file, handle), -QDB_OSENOENT);
  }
}

TEST_F(FileRegistryTest, ATemporaryFileGoesAtItsLastClose) {
  TBaseFile* file = nullptr;
  int32_t handle = memory_.CreateFile("Memory/tmp.dat", file, true, false);
  memory_.CloseFile(file, handle);
  EXPECT_FALSE(memory_.FileExists("Memory/tmp.dat", false));

  const std::string name = dir_ + "tmp.dat";
  handle = disk_.CreateFile(name, file, true, false);
  ASSERT_GT(handle, 0);
  disk_.CloseFile(file, handle);
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(FileRegistryTest, RenamingMovesTheEntryAndRefusesARegisteredName) {
  CreateClosed(memory_, "Memory/A.dat");
  CreateClosed(memory_, "Memory/M.dat");
  EXPECT_EQ(memory_.RenameFile("Memory/A.dat", "memory/m.DAT"), -11013);
  // Its own name spelled otherwise is its own entry's: refused, and the entry stays.
  EXPECT_EQ(memory_.RenameFile("Memory/A.dat", "MEMORY/a.DAT  "), -11013);
  EXPECT_EQ(memory_.RenameFile("Memory/A.dat", "Memory/Z.dat"), 0);
  memory_.LockRegistry();
  EXPECT_TRUE(memory_.FindFile("MEMORY/Z.DAT"));
  EXPECT_FALSE(memory_.FindFile("Memory/A.dat"));
  memory_.UnlockRegistry();
  std::vector<std::string> names;
  memory_.GetFileNames("Memory/*", {}, names);
  EXPECT_EQ(names, (std::vector<std::string>{"M", "Z"}));
  EXPECT_EQ(memory_.RenameFile("Memory/none.dat", "Memory/B.dat"), -11010);

  // A disk file that is not registered is renamed on disk.
  CreateClosed(disk_, dir_ + "old.dat");
  EXPECT_EQ(disk_.RenameFile(dir_ + "old.dat", dir_ + "new.dat"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "new.dat"));
}

TEST_F(FileRegistryTest, ListingMemoryNamesByMask) {
  for (const char* name : {"Memory/T01_USUA.dat", "Memory/T01_USUA.idx", "Memory/t02_aces.DAT"}) {
    CreateClosed(memory_, name);
  }
  std::vector<std::string> names;
  memory_.GetFileNames("Memory/*.dat", {}, names);
  EXPECT_EQ(names, (std::vector<std::string>{"T01_USUA", "t02_aces"}));
  memory_.GetFileNames("Memory/*.idx", {.IncludePath = true, .IncludeExtensions = true}, names);
  EXPECT_EQ(names, (std::vector<std::string>{"Memory/T01_USUA.idx"}));
}

TEST_F(FileRegistryTest, TemporaryNamesCountUpPastTakenNames) {
  const std::string first = memory_.GetTempFileName("Memory", ".dat", false);
  ASSERT_EQ(first.rfind("Memory/", 0), 0u);
  ASSERT_EQ(first.substr(first.size() - 5), "0.dat");
  const std::string digits = first.substr(7, first.size() - 7 - 5);
  EXPECT_EQ(digits, std::to_string(gettid()).substr(0, 5));
  CreateClosed(memory_, first);
  EXPECT_EQ(memory_.GetTempFileName("Memory/", ".dat", false), "Memory/" + digits + "1.dat");
}

// Thousands of files at once, made, opened, closed, renamed and deleted in a random order, in
// memory and on disk, as a list kept beside the registry says: each is found by its name in any
// letter case and closed by its object all along; an object the registry has freed (a disk file's
// last close, a temporary file's, an in-memory file deleted) answers that it is not registered,
// while new objects keep taking freed addresses; the registry counts what it holds and lists the
// in-memory names as their objects have them, in order.
TEST_F(FileRegistryTest, ThousandsOfFilesStayFoundByNameAndByObject) {
  const struct {
    bool InMemory;
    int Names;
    int Steps;
  } kinds[] = {
      {true, 4000, 40000},
      // Fewer on disk: a name not spelt as on disk is looked for through its folder.
      {false, 300, 6000},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.InMemory ? "in memory" : "on disk");
    TFileRegistry registry(kind.InMemory);
    const std::string folder = kind.InMemory ? "Memory/" : dir_;
    struct TKept {
      TBaseFile* File = nullptr;  // while registered
      std::vector<int32_t> Handles;
      bool Temporary = false;  // gone at its last close
      std::string Spelling;    // the name its object has
    };
    std::map<int, TKept> kept;  // by the file's number
    std::mt19937 random(20261216);
    const auto pick = [&](int below) {
      return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    // The file's name in a letter case of the moment (the folder's too, in memory).
    const auto nameOf = [&](int number) {
      std::string name = folder + "Livro" + std::to_string(number) + ".dat";
      for (size_t i = kind.InMemory ? 0 : folder.size(); i < name.size(); ++i)
        if (pick(2) == 0) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
      return name;
    };
    // Asked at once, before another object can take the freed one's address.
    const auto expectFreed = [&](TBaseFile* file, int32_t handle) {
      EXPECT_EQ(registry.CloseFile(file, handle), -QDB_OSENOENT);
    };
    const auto closeOne = [&](std::map<int, TKept>::iterator found) {
      TKept& file = found->second;
      const int32_t handle = file.Handles.back();
      ASSERT_EQ(registry.CloseFile(file.File, handle), 0) << found->first;
      file.Handles.pop_back();
      if (!file.Handles.empty()) return;
      if (kind.InMemory && !file.Temporary) {
        EXPECT_EQ(registry.CloseFile(file.File, handle), -QDB_OSENOENT) << "its handles are closed";
        return;
      }
      expectFreed(file.File, handle);
      file.File = nullptr;
      if (file.Temporary) kept.erase(found);
    };
    const auto registered = [&] {
      if (kind.InMemory) return kept.size();
      size_t open = 0;
      for (const auto& entry : kept) open += entry.second.Handles.empty() ? 0 : 1;
      return open;
    };
    for (int step = 0; step < kind.Steps; ++step) {
      const int number = pick(kind.Names);
      const auto found = kept.find(number);
      const bool open = found != kept.end() && !found->second.Handles.empty();
      switch (pick(5)) {
        case 0:  // made, or made afresh when closed; now and then a temporary file
          if (!open) {
            // On disk a temporary file is made under a free name only, as temporary names are.
            const bool temporary = pick(4) == 0 && (kind.InMemory || found == kept.end());
            const std::string name = nameOf(number);
            TBaseFile* file = nullptr;
            const int32_t handle = registry.CreateFile(name, file, temporary, false);
            ASSERT_GT(handle, 0);
            // An in-memory file made afresh keeps its object and its name.
            const bool again = kind.InMemory && found != kept.end();
            if (again) {
              ASSERT_EQ(file, found->second.File);
            }
            kept[number] = {file, {handle}, temporary, again ? found->second.Spelling : name};
          }
          break;
        case 1:  // opened again, shared
          if (found != kept.end() && !open) {
            for (int i = 0; i < 2; ++i) {
              TBaseFile* file = nullptr;
              const int32_t handle = Open(registry, nameOf(number), false, file);
              ASSERT_GT(handle, 0);
              // A closed disk file's first open makes its object afresh.
              if (kind.InMemory || i > 0) {
                ASSERT_EQ(file, found->second.File);
              }
              found->second.File = file;
              found->second.Handles.push_back(handle);
            }
          }
          break;
        case 2:  // a handle closed through the object
          if (open) closeOne(found);
          break;
        case 3:  // renamed to a free number
          if (found != kept.end() && !open) {
            const int to = pick(kind.Names);
            if (kept.count(to) == 0) {
              TKept moved = found->second;
              moved.Spelling = nameOf(to);
              ASSERT_EQ(registry.RenameFile(nameOf(number), moved.Spelling), 0);
              kept.erase(found);
              kept[to] = moved;
            }
          }
          break;
        default:  // deleted when closed
          if (found != kept.end() && !open) {
            ASSERT_EQ(registry.DeleteFile(nameOf(number)), 0);
            TBaseFile* const freed = found->second.File;  // an in-memory file's
            kept.erase(found);
            if (freed != nullptr) expectFreed(freed, 1);
          } else if (found == kept.end()) {
            ASSERT_EQ(registry.DeleteFile(nameOf(number)), -QDB_OSENOENT);
          }
      }
      if (HasFatalFailure()) return;
      for (const int probe : {number, pick(kind.Names)})
        ASSERT_EQ(registry.FileExists(nameOf(probe), false), kept.count(probe) == 1) << probe;
      ASSERT_EQ(registry.Count(), registered()) << "step " << step;
    }
    if (kind.InMemory) {
      std::vector<std::string> made;
      for (const auto& entry : kept) made.push_back(entry.second.Spelling);
      std::sort(made.begin(), made.end(),
                [](const std::string& a, const std::string& b) { return ComparePathNames(a, b) < 0; });
      std::vector<std::string> names;
      registry.GetFileNames("Memory/*", {.IncludePath = true, .IncludeExtensions = true}, names);
      EXPECT_EQ(names, made);
    }
    for (auto found = kept.begin(); found != kept.end();) {
      // Its last close may take a temporary file out of the list.
      const auto next = std::next(found);
      const size_t handles = found->second.Handles.size();
      for (size_t i = 0; i < handles && !HasFatalFailure(); ++i) closeOne(found);
      found = next;
    }
    if (HasFatalFailure()) return;
    EXPECT_EQ(registry.Count(), registered());
    EXPECT_EQ(registry.Count(), kind.InMemory ? kept.size() : 0u);
  }
}

// A file, in memory or on disk, whose delete waits, once begun, until the test lets it go on.
struct TDeleteGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Entered = false;
  bool Released = false;
  // The deleting call has returned (at once, when the delete did not come by this file's object).
  bool Returned = false;
};

template <class TFile>
class THeldDelete : public TFile {
 public:
  explicit THeldDelete(TDeleteGate& gate) : gate_(gate) {}
  int32_t Delete() override {
    std::unique_lock<std::mutex> lock(gate_.Lock);
    gate_.Entered = true;
    gate_.Changed.notify_all();
    gate_.Changed.wait(lock, [&] { return gate_.Released; });
    return TFile::Delete();
  }

 private:
  TDeleteGate& gate_;
};

// A file whose first delete raises (out of memory).
struct TDeleteFaults {
  int Raises = 1;
};

template <class TFile>
class TRaisingDelete : public TFile {
 public:
  explicit TRaisingDelete(TDeleteFaults& faults) : faults_(faults) {}
  int32_t Delete() override {
    if (faults_.Raises > 0) {
      --faults_.Raises;
      throw std::bad_alloc();
    }
    return TFile::Delete();
  }

 private:
  TDeleteFaults& faults_;
};

// The registry's maker of such files, in memory or on disk.
template <template <class> class TWrapped, class TState>
TFileRegistry::TFileMaker MakerFor(bool inMemory, TState& state) {
  TState* shared = &state;
  if (inMemory) return [shared] { return std::make_unique<TWrapped<TMemoryFile>>(*shared); };
  return [shared] { return std::make_unique<TWrapped<TPhysicalFile>>(*shared); };
}

// The ways a file is deleted, in each kind of registry.
struct TDeleteWay {
  const char* How;
  bool InMemory;
  bool Temporary;
};
const TDeleteWay kDeleteWays[] = {
    {"the last close of a temporary in-memory file", true, true},
    {"an in-memory file deleted by name", true, false},
    {"the last close of a temporary disk file", false, true},
    {"a closed disk file deleted by name", false, false},
};

// The same name as the registry compares names: in capitals, with spaces about it.
std::string OtherSpelling(const std::string& name) {
  std::string other = name;
  for (char& c : other) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "  " + other + " ";
}

// A delete on the disk can take long (the file system busy with another program's files): the
// process's other opens and closes do not wait for it, and its name, however spelt, stays taken
// until it ends, so that nothing is made, opened, renamed or named as a temporary file under a name
// whose file is still going; a reset meanwhile leaves the going object to its delete.
TEST_F(FileRegistryTest, AFileBeingDeletedHoldsUpNoOtherFile) {
  for (const TDeleteWay& way : kDeleteWays) {
    SCOPED_TRACE(way.How);
    TDeleteGate gate;
    TFileRegistry registry(way.InMemory, MakerFor<THeldDelete>(way.InMemory, gate));
    const std::string folder = way.InMemory ? "Memory/" : dir_;
    const std::string other = folder + "other.dat";

    // Asked from a thread of its own once the delete has begun, so that a registry held for the
    // delete fails the test instead of stopping it. The going file takes that thread's first
    // temporary name, so that the name the thread makes while the file goes shows whether the
    // going name counts as taken.
    std::promise<std::string> firstName;
    std::promise<bool> begun;
    std::future<bool> begunNow = begun.get_future();
    auto asked = std::async(std::launch::async, [&] {
      const std::string going = registry.GetTempFileName(folder, ".tmp", false);
      firstName.set_value(going);
      if (!begunNow.get()) return;
      EXPECT_TRUE(registry.FileExists(OtherSpelling(going), false));
      EXPECT_TRUE(registry.NameTaken(going));
      EXPECT_NE(registry.GetTempFileName(folder, ".tmp", false), going);
      TBaseFile* again = nullptr;
      EXPECT_EQ(registry.CreateFile(OtherSpelling(going), again, false, false), -QDB_OSEACCES);
      EXPECT_EQ(Open(registry, going, false, again), -QDB_OSEACCES);
      EXPECT_EQ(registry.RenameFile(other, OtherSpelling(going)), -QDB_OSEACCES);
      EXPECT_EQ(registry.RenameFile(going, folder + "moved.dat"), -QDB_OSEACCES);
      EXPECT_EQ(registry.DeleteFile(OtherSpelling(going)), -QDB_OSEACCES);
      TBaseFile* kept = nullptr;
      const int32_t keptHandle = Open(registry, other, false, kept);
      EXPECT_GT(keptHandle, 0);
      if (keptHandle > 0) {
        EXPECT_EQ(registry.CloseFile(kept, keptHandle), 0);
      }
      // A disk file's object goes at its last close, an in-memory one's stays.
      EXPECT_EQ(registry.Count(), way.InMemory ? 1u : 0u);
      registry.Reset();
      EXPECT_TRUE(registry.NameTaken(going));
    });
    const std::string going = firstName.get_future().get();

    TBaseFile* file = nullptr;
    const int32_t handle = registry.CreateFile(going, file, way.Temporary, false);
    ASSERT_GT(handle, 0);
    CreateClosed(registry, other);
    if (!way.Temporary) registry.CloseFile(file, handle);
    std::thread deleter([&] {
      if (way.Temporary) {
        registry.CloseFile(file, handle);
      } else {
        registry.DeleteFile(going);
      }
      std::lock_guard<std::mutex> lock(gate.Lock);
      gate.Returned = true;
      gate.Changed.notify_all();
    });
    {
      std::unique_lock<std::mutex> lock(gate.Lock);
      gate.Changed.wait(lock, [&] { return gate.Entered || gate.Returned; });
      EXPECT_TRUE(gate.Entered) << "the delete went by without the registry's file object";
      begun.set_value(gate.Entered);
    }
    const bool answered = asked.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the registry waited for the delete";
    {
      std::lock_guard<std::mutex> lock(gate.Lock);
      gate.Released = true;
    }
    gate.Changed.notify_all();
    deleter.join();
    asked.wait();

    EXPECT_FALSE(registry.FileExists(going, false));
    TBaseFile* made = nullptr;
    const int32_t madeHandle = registry.CreateFile(going, made, false, false);
    EXPECT_GT(madeHandle, 0);
    registry.Reset();
  }
}

// A delete that raises leaves the file as it found it: an object the registry held stays held (an
// in-memory file with its contents), so that closing the handle again, as an engine file does whose
// close raised, finds the object it knows; and the name is not left taken by a delete that has
// ended, so that a later delete runs through.
TEST_F(FileRegistryTest, ARaisingDeleteLeavesTheFileAsItFoundIt) {
  for (const TDeleteWay& way : kDeleteWays) {
    SCOPED_TRACE(way.How);
    TDeleteFaults faults;
    TFileRegistry registry(way.InMemory, MakerFor<TRaisingDelete>(way.InMemory, faults));
    const std::string name = (way.InMemory ? "Memory/" : dir_) + "kept.dat";
    TBaseFile* file = nullptr;
    const int32_t handle = registry.CreateFile(name, file, way.Temporary, false);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(file->Write(handle, "abc", 3), 3);
    if (way.Temporary) {
      EXPECT_THROW(registry.CloseFile(file, handle), std::bad_alloc);
      EXPECT_EQ(registry.CloseFile(file, handle), -QDB_OSENOENT) << "its handle is closed";
    } else {
      registry.CloseFile(file, handle);
      EXPECT_THROW(registry.DeleteFile(name), std::bad_alloc);
    }
    // A closed disk file is not registered: only the file on disk is left to find.
    const bool held = way.InMemory || way.Temporary;
    EXPECT_EQ(registry.Count(), held ? 1u : 0u);
    TBaseFile* reopened = nullptr;
    const int32_t reopenedHandle = Open(registry, name, false, reopened);
    ASSERT_GT(reopenedHandle, 0);
    if (held) {
      EXPECT_EQ(reopened, file);
    }
    char bytes[3] = {};
    EXPECT_EQ(reopened->Read(reopenedHandle, bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(registry.CloseFile(reopened, reopenedHandle), 0);
    EXPECT_EQ(registry.DeleteFile(name), 0);
    EXPECT_FALSE(registry.FileExists(name, false));
    registry.Reset();
  }
}

}  // namespace
}  // namespace qdb

