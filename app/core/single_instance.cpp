/*
 * Takes a non-blocking exclusive lock on a file and keeps its descriptor in fd_, so that a second
 * process finds the lock taken. Release and the destructor close the descriptor, which drops the
 * lock. Acquire also answers true when locking itself fails, so only Held tells whether the lock
 * is really owned.
 */
#include "app/core/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

TSingleInstance::~TSingleInstance() {
  Release();
}

std::string TSingleInstance::LockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder;
  std::error_code error;
  if (runtime != nullptr && *runtime != '\0' && std::filesystem::is_directory(runtime, error))
    folder = runtime;
  else
    folder = std::filesystem::temp_directory_path(error);
  if (folder.empty()) folder = "/tmp";
  return (folder / kSingleInstanceName).string();
}

bool TSingleInstance::Acquire() {
  if (fd_ >= 0) return true;
  const std::string path = LockPath();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no lock file to be had: better to run than to refuse
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // errno is read before close, which may overwrite it.
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return !held_elsewhere;
  }
  fd_ = fd;
  return true;
}

void TSingleInstance::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

TSingleInstance& ProgramInstance() {
  static TSingleInstance instance;
  return instance;
}
