/*
 * Follows an operating system error on its way to an engine exception: errno is mapped to an
 * engine code, recorded as pending, and carried off by the next error raised. The steps depend on
 * their order, because a failing call keeps just the raw error and a separate call turns it into
 * the pending code.
 */
#include "engine/base/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/base/disk_file.h"
#include "engine/base/engine_error.h"
#include "engine/base/os_process.h"

namespace qdb {
namespace {

TEST(OSError, MapsErrnoToEngineCodes) {
  const struct {
    int error;
    uint16_t code;
  } cases[] = {
      {ENOENT, 11010},  {ENOTDIR, 11010}, {ENAMETOOLONG, 11010}, {EMFILE, 11012}, {ENFILE, 11012},
      {EACCES, 11013},  {EPERM, 11013},   {EROFS, 11013},        {EISDIR, 11013}, {EBUSY, 11013},
      {ETXTBSY, 11013}, {EEXIST, 11013},  {EAGAIN, 11013},       {EBADF, 11014},  {ENOMEM, 11016},
      {ENODEV, 11023},  {ENXIO, 11023},   {EXDEV, 11025},        {ENOSPC, 11040}, {EDQUOT, 11040},
      {EFBIG, 11040},   {EIO, 11047},
      {ENOLCK, 11047},  {EINVAL, 11047},  {EOVERFLOW, 11047},    {0, 11047},
  };
  // The table ends with 0, which is no error at all and still maps to the general code 11047.
  for (const auto& c : cases) EXPECT_EQ(ErrnoToEngineError(c.error), c.code) << c.error;
}

TEST(OSError, ErrorRaisedAfterAFailedCallCarriesTheMappedCode) {
  const std::string missing = GetTempDirectory() + "qdb-no-such-folder/T09_ACER.DAT";
  const int result = OpenDiskFile(missing, false, false);
  // Failure is returned as the negated engine code, which leaves non-negative results free for
  // handles. The rest of the test relies on this failure, hence ASSERT.
  ASSERT_EQ(result, -11010);
  EXPECT_EQ(GetLastOSError(), ENOENT);
  EXPECT_EQ(PendingOSError(), 0);  // failing calls only keep the error; OSError records it

  EXPECT_EQ(OSError(), 11010);
  EXPECT_EQ(PendingOSError(), 11010);
  TErrorNames names;
  names.TableName = "T09_ACER";
  try {
    // The result is negated back, -11010 to 11010, before it is raised.
    RaiseError(static_cast<uint16_t>(-result), names);
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11010);
    EXPECT_EQ(e.OSErrorCode(), 11010);
  }
  // Raising hands the pending code to the exception and clears it, so a later, unrelated error
  // does not carry it.
  EXPECT_EQ(PendingOSError(), 0);
}

}  // namespace
}  // namespace qdb
