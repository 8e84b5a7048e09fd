/*
 * Implements a stream over a POSIX file descriptor that is opened in the constructor and closed in
 * the destructor. Opening, seeking and resizing raise EStreamError on failure, while Read and
 * Write report trouble only by a count smaller than asked, so callers must compare it.
 */
#include "platform/rtl/file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/exceptions.h"

TFileStream::TFileStream(const std::string& file_name, TFileMode mode) : file_name_(file_name) {
  // Keeps the descriptor from passing to programs started through exec.
  int flags = O_CLOEXEC;
  switch (mode) {
    case TFileMode::fmCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case TFileMode::fmCreateNoLink:
      // O_NOFOLLOW checks only the last part of the path; links among its directories are still
      // followed.
      flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case TFileMode::fmOpenRead:
      flags |= O_RDONLY;
      break;
    case TFileMode::fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case TFileMode::fmOpenReadWrite:
      flags |= O_RDWR;
      break;
  }
  fd_ = ::open(file_name.c_str(), flags, 0666);
  if (fd_ < 0) {
    const char* what = mode == TFileMode::fmCreate || mode == TFileMode::fmCreateNoLink
                           ? "Cannot create file"
                           : "Cannot open file";
    throw EStreamError(FormatText("%s \"%s\". %s", what, file_name.c_str(), std::strerror(errno)));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    // A signal that interrupts the call before any data moved is no error, so the read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // Stops at end of file (0) or an error (negative); bytes already read still count.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t result = ::lseek(fd_, offset, whence);
  if (result < 0) throw EStreamError("Stream seek error");
  return result;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size) != 0) throw EStreamError("Stream size error");
  // ftruncate leaves the file position alone; without this step, a write after shrinking would
  // leave a gap of zeros.
  if (Position() > size) Seek(size, TSeekOrigin::soBeginning);
}
