#include "engine/storage/disk_file_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/base/os_process.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;

// Names in the engine's code page are found on disk whatever their letter case.
TEST(ResolveDiskFileName, FindsTheFileWhateverTheCaseOfAnEngineName) {
  std::string pattern = GetTempDirectory() + "qdb_disk_name_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern + "/";
  fs::create_directory(folder + "Acerv\xC3\xB4");
  std::ofstream(folder + "Acerv\xC3\xB4/Empr\xC3\xA9stimos.dat") << "";

  const std::string inCodePage = folder + "Acerv\xF4/Empr\xE9stimos.dat";
  EXPECT_EQ(ResolveDiskFileName(inCodePage), inCodePage);
  EXPECT_EQ(ResolveDiskFileName(folder + "Acerv\xF4/EMPR\xE9STIMOS.DAT"), inCodePage);
  // A name still to be created keeps the case it was given.
  EXPECT_EQ(ResolveDiskFileName(folder + "Acerv\xF4/Reservas.dat"),
            folder + "Acerv\xF4/Reservas.dat");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qdb
