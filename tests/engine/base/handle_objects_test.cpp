#include "engine/base/handle_objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

// Counts its deletions; when given a table, removes itself from it on deletion as the engine's
// own handle objects do, counting the removals that found it still in the table.
class Counted : public THandleObject {
 public:
  explicit Counted(int* deletions, THandleObjects* table = nullptr, int* removals = nullptr)
      : deletions_(deletions), table_(table), removals_(removals) {}
  ~Counted() override {
    if (table_ != nullptr && table_->RemoveObject(this, true)) ++*removals_;
    ++*deletions_;
  }

 private:
  int* deletions_;
  THandleObjects* table_;
  int* removals_;
};

TEST(HandleObjects, GrowsToItsMaximumAndReusesTheLowestHandle) {
  THandleObjects table(64, false);
  int deletions = 0;
  std::vector<std::unique_ptr<Counted>> objects;
  for (int i = 1; i <= 64; ++i) {
    objects.push_back(std::make_unique<Counted>(&deletions));
    table.AddObject(objects.back().get(), false);
    ASSERT_EQ(objects.back()->Handle(), i);
  }
  EXPECT_EQ(table.NumObjects(), 65);

  Counted extra(&deletions);
  try {
    table.AddObject(&extra, false);
    FAIL() << "a full table took an object";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Handle objects container capacity (64) exceeded");
  }
  EXPECT_EQ(extra.Handle(), 0);

  EXPECT_TRUE(table.RemoveObject(objects[2].get(), false));
  EXPECT_EQ(objects[2]->Handle(), 0);
  EXPECT_FALSE(table.RemoveObject(objects[2].get(), false));
  EXPECT_FALSE(table.ObjectExists(3));
  EXPECT_EQ(table.FindObject(3), nullptr);
  table.AddObject(&extra, false);
  EXPECT_EQ(extra.Handle(), 3);
  EXPECT_EQ(table.FindObject(3), &extra);
  EXPECT_EQ(table.NumObjects(), 65);

  int32_t handle = 63;
  THandleObject* found = nullptr;
  EXPECT_TRUE(table.NextObject(handle, found));
  EXPECT_EQ(handle, 64);
  EXPECT_EQ(found, objects[63].get());
  EXPECT_FALSE(table.NextObject(handle, found));
  EXPECT_EQ(found, nullptr);

  table.ClearObjects();  // the objects are the test's, not the table's
  EXPECT_FALSE(table.ObjectExists(1));
  EXPECT_EQ(deletions, 0);
}

TEST(HandleObjects, HandlesOutOfRangeAreRefused) {
  THandleObjects table(16, true);
  int deletions = 0;
  Counted object(&deletions);
  for (int32_t handle : {0, -1, 17, 1 << 30}) {
    SCOPED_TRACE(handle);
    object.SetHandle(handle);
    table.SetObject(&object);
    EXPECT_FALSE(table.ObjectExists(handle));
    EXPECT_FALSE(table.LockObject(&object, 1, 0));
    EXPECT_FALSE(table.UnlockObject(&object));
    EXPECT_FALSE(table.RemoveObject(&object, true));
    EXPECT_EQ(object.Handle(), 0);
  }
  EXPECT_EQ(table.NumObjects(), 0);
}

TEST(HandleObjects, LockableObjectsAreLockedOnceAtATime) {
  THandleObjects table(16, true);
  int deletions = 0;
  Counted first(&deletions);
  Counted second(&deletions);
  table.AddObject(&first, true);
  EXPECT_FALSE(table.LockObject(&first, 2, 1));
  table.AddObject(&second, false);
  EXPECT_TRUE(table.LockObject(&second, 1, 0));
  EXPECT_TRUE(table.UnlockObject(&second));
  EXPECT_FALSE(table.UnlockObject(&second));

  EXPECT_TRUE(table.RemoveObject(&first, true));  // releases its lock
  first.SetHandle(1);
  EXPECT_TRUE(table.LockObject(&first, 1, 0));
  EXPECT_TRUE(table.UnlockObject(&first));

  // A fresh object whose lock is taken already stays in the table with its handle.
  table.SetObject(&first);
  EXPECT_TRUE(table.LockObject(&first, 1, 0));
  EXPECT_TRUE(table.RemoveObject(&first, false));
  Counted third(&deletions);
  try {
    table.AddObject(&third, true);
    FAIL() << "the lock was taken twice";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot lock new handle object (1)");
  }
  EXPECT_EQ(table.FindObject(1), &third);
  table.ClearObjects();
}

TEST(HandleObjects, FreesWhatItOwnsOnceAndOnlyThat) {
  int deletions = 0;
  int removals = 0;
  int foreignDeletions = 0;
  Counted foreign(&foreignDeletions);  // owned by the test; the table only finds it
  {
    THandleObjects table(6, true);
    std::vector<THandleObject*> owned;
    for (int i = 0; i < 4; ++i)
      owned.push_back(
          table.AddObject(std::make_unique<Counted>(&deletions, &table, &removals), true));
    table.AddObject(&foreign, false);
    EXPECT_EQ(owned[1]->Handle(), 2);

    // Removing an owned object frees it, its handle cleared before its destructor runs.
    EXPECT_TRUE(table.RemoveObject(owned[1], true));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(removals, 0);
    EXPECT_FALSE(table.ObjectExists(2));
    // Its lock was given back, so a new object takes handle 2 locked.
    EXPECT_EQ(table.AddObject(std::make_unique<Counted>(&deletions), true)->Handle(), 2);

    table.ClearObjects();
    EXPECT_EQ(deletions, 5);
    EXPECT_EQ(removals, 0);  // each found its handle cleared already
    EXPECT_EQ(foreignDeletions, 0);
    EXPECT_FALSE(table.ObjectExists(1));
    EXPECT_FALSE(table.ObjectExists(foreign.Handle()));

    // Refused for want of room, an object given to the table is freed, not leaked.
    for (int i = 0; i < 6; ++i) table.AddObject(std::make_unique<Counted>(&deletions), false);
    EXPECT_THROW(table.AddObject(std::make_unique<Counted>(&deletions), false), Exception);
    EXPECT_EQ(deletions, 6);
  }
  EXPECT_EQ(deletions, 12);  // the destructor freed what was left
  EXPECT_EQ(foreignDeletions, 0);
}

}  // namespace
}  // namespace qdb
