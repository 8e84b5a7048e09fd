// The file registry when memory runs out just as a file's entry has to move: a delete that raised
// out of memory puts the entry back, a rename moves it under the new name, and neither may need
// memory for it, or the registry would lose a file it holds (an in-memory file with its contents).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file_registry.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/allocation_limit.h"

namespace qdb {
namespace {

using test_support::gMemoryRunOut;

// A file whose first delete, or the end of whose first rename, finds the thread's memory run out;
// it stays so until the test gives it back. What the delete is given to do first runs while the
// registry is free to others.
template <class TFile>
class TStarvedFile : public TFile {
 public:
  explicit TStarvedFile(int& starvations, std::function<void()> beforeDelete = {})
      : starvations_(starvations), beforeDelete_(std::move(beforeDelete)) {}
  int32_t Delete() override {
    if (starvations_ == 0) return TFile::Delete();
    if (beforeDelete_) beforeDelete_();
    Starve();
    throw std::bad_alloc();
  }
  int32_t Rename(const std::string& newName) override {
    const int32_t result = TFile::Rename(newName);
    Starve();
    return result;
  }

 private:
  bool Starve() {
    if (starvations_ == 0) return false;
    --starvations_;
    gMemoryRunOut = true;
    return true;
  }
  int& starvations_;
  std::function<void()> beforeDelete_;
};

// Whether the name opens again on the same object with the three bytes the test wrote ("abc"),
// closed again after.
bool KeptWhole(TFileRegistry& registry, const std::string& name, TBaseFile* file) {
  TBaseFile* reopened = nullptr;
  bool markedReadOnly = false;
  bool readOnly = false;
  const int32_t handle =
      registry.OpenFile(name, reopened, markedReadOnly, readOnly, false, false, false);
  EXPECT_GT(handle, 0);
  if (handle <= 0) return false;
  EXPECT_EQ(reopened, file);
  char bytes[3] = {};
  EXPECT_EQ(reopened->Read(handle, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(registry.CloseFile(reopened, handle), 0);
  return reopened == file && std::string(bytes, 3) == "abc";
}

enum class TStep { LastCloseOfTemporary, DeleteByName, Rename };

TEST(FileRegistryWithoutMemory, AnEntryMovesWithoutTakingMemory) {
  const struct {
    const char* How;
    bool InMemory;
    TStep Step;
  } ways[] = {
      {"the last close of a temporary in-memory file", true, TStep::LastCloseOfTemporary},
      {"an in-memory file deleted by name", true, TStep::DeleteByName},
      {"the last close of a temporary disk file", false, TStep::LastCloseOfTemporary},
      {"an in-memory file renamed", true, TStep::Rename},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.How);
    TScratchFolder scratch;
    int starvations = 1;
    TFileRegistry registry(way.InMemory, [&]() -> std::unique_ptr<TBaseFile> {
      if (way.InMemory) return std::make_unique<TStarvedFile<TMemoryFile>>(starvations);
      return std::make_unique<TStarvedFile<TPhysicalFile>>(starvations);
    });
    // Names past the length a string keeps without memory of its own.
    const std::string folder = way.InMemory ? "Memory/Acervo/" : scratch.Path();
    const std::string name = folder + "emprestimos_2026.dat";
    const std::string moved = folder + "emprestimos_1999.dat";
    // A neighbour, so that the entry is put back among others.
    TBaseFile* neighbour = nullptr;
    const int32_t neighbourHandle =
        registry.CreateFile(folder + "emprestimos_2000.dat", neighbour, false, false);
    ASSERT_GT(neighbourHandle, 0);

    TBaseFile* file = nullptr;
    const int32_t handle =
        registry.CreateFile(name, file, way.Step == TStep::LastCloseOfTemporary, false);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(file->Write(handle, "abc", 3), 3);
    if (way.Step != TStep::LastCloseOfTemporary) {
      ASSERT_EQ(registry.CloseFile(file, handle), 0);
    }
    bool raised = false;
    int32_t result = -1;
    try {
      switch (way.Step) {
        case TStep::LastCloseOfTemporary:
          result = registry.CloseFile(file, handle);
          break;
        case TStep::DeleteByName:
          result = registry.DeleteFile(name);
          break;
        case TStep::Rename:
          result = registry.RenameFile(name, moved);
          break;
      }
    } catch (const std::bad_alloc&) {
      raised = true;
    }
    gMemoryRunOut = false;
    ASSERT_EQ(starvations, 0) << "memory never ran out";

    // A raising delete raises on; a rename that has been done is done.
    EXPECT_EQ(raised, way.Step != TStep::Rename);
    if (way.Step == TStep::Rename) {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(registry.FileExists(name, false));
    }
    const std::string now = way.Step == TStep::Rename ? moved : name;
    EXPECT_EQ(registry.Count(), 2u);
    EXPECT_TRUE(registry.FileExists(now, false));
    if (KeptWhole(registry, now, file)) {
      EXPECT_EQ(registry.DeleteFile(now), 0);
      EXPECT_FALSE(registry.FileExists(now, false));
    }
    EXPECT_EQ(registry.CloseFile(neighbour, neighbourHandle), 0);
    registry.Reset();
  }
}

// Other files are registered while a delete runs with the registry given up; the delete then
// raises out of memory, and its entry goes back among them. Every count of files registered
// before, so that some count leaves the registry's lists just full.
TEST(FileRegistryWithoutMemory, AnEntryGoesBackAmongFilesRegisteredMeanwhile) {
  for (const bool byName : {false, true}) {
    for (int registered = 0; registered <= 40; ++registered) {
      SCOPED_TRACE(std::string(byName ? "deleted by name" : "the last close of a temporary") +
                   " after " + std::to_string(registered) + " files");
      int starvations = 0;
      std::vector<std::pair<TBaseFile*, int32_t>> opened;
      TFileRegistry* self = nullptr;
      const auto registerOne = [&] {
        TBaseFile* other = nullptr;
        const std::string name = "Memory/Acervo/socio_" + std::to_string(opened.size()) + ".dat";
        const int32_t handle = self->CreateFile(name, other, false, false);
        ASSERT_GT(handle, 0);
        opened.emplace_back(other, handle);
      };
      TFileRegistry registry(true, [&]() -> std::unique_ptr<TBaseFile> {
        return std::make_unique<TStarvedFile<TMemoryFile>>(starvations, registerOne);
      });
      self = &registry;
      for (int i = 0; i < registered; ++i) registerOne();

      const std::string name = "Memory/Acervo/emprestimos_2026.dat";
      TBaseFile* file = nullptr;
      const int32_t handle = registry.CreateFile(name, file, !byName, false);
      ASSERT_GT(handle, 0);
      ASSERT_EQ(file->Write(handle, "abc", 3), 3);
      if (byName) {
        ASSERT_EQ(registry.CloseFile(file, handle), 0);
      }
      starvations = 1;
      EXPECT_THROW(byName ? registry.DeleteFile(name) : registry.CloseFile(file, handle),
                   std::bad_alloc);
      gMemoryRunOut = false;
      ASSERT_EQ(starvations, 0) << "memory never ran out";

      EXPECT_EQ(registry.Count(), opened.size() + 1);
      ASSERT_TRUE(KeptWhole(registry, name, file));
      for (const auto& [other, otherHandle] : opened)
        EXPECT_EQ(registry.CloseFile(other, otherHandle), 0);
      registry.Reset();
    }
  }
}

}  // namespace
}  // namespace qdb
