/*
 * Settles one folder string for the process, from the command line or the running executable's
 * path, and hands it out by reference. SetProgramFolder turns backslashes round and makes sure of
 * a closing slash, so a file name can be appended directly. A later set changes the string behind
 * a reference already handed out.
 */
#include "app/core/program_folder.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::string WithTrailingSlash(std::string folder) {
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ExecutableFolder() {
  const std::string program = ProgramFileName();
  const size_t slash = program.rfind('/');
  // "/opt/app/prog" gives "/opt/app/"; a name without a slash, such as the empty one after a
  // failed readlink, gives "./".
  return slash == std::string::npos ? std::string("./") : program.substr(0, slash + 1);
}

struct TFolderState {
  std::string folder;
  bool given = false;
};

TFolderState& State() {
  static TFolderState state{ExecutableFolder(), false};
  return state;
}

}  // namespace

void InitProgramFolder(int argc, char** argv) {
  // The bound leaves a "--folder" in last place, with no value after it, ignored; the first one
  // with a value wins.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--folder") == 0) {
      // A folder named relative to where the program was started stays that folder once the
      // current folder changes to it.
      std::string folder = argv[i + 1];
      std::replace(folder.begin(), folder.end(), '\\', '/');
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
      SetProgramFolder(error ? folder : absolute.string());
      State().given = true;
      return;
    }
  }
  State() = {ExecutableFolder(), false};
}

const std::string& ProgramFolder() { return State().folder; }

bool ProgramFolderGiven() { return State().given; }

void SetProgramFolder(const std::string& folder) { State().folder = WithTrailingSlash(folder); }

std::string ProgramFileName() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}
