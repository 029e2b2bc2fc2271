/*
 * POSIX forms of the file helpers. Files are opened close-on-exec with retries on interruption,
 * and a path can be checked to be a plain regular file. Writes are whole, optionally followed by
 * fdatasync. File stamps come from stat, and a folder lock is held through flock on the folder's
 * descriptor. Failures are reported by return value and errno, never by exception, and
 * TFileDescriptor owns each descriptor opened here.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace orv {

bool TFileDescriptor::Close() {
  // The descriptor is taken out first, so a later Close or the destructor finds -1 and does
  // nothing.
  const int fd = std::exchange(fd_, -1);
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  return fd < 0 || ::close(fd) == 0;
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so n is the path's length; a failure or an empty result
  // gives "./".
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

TFileDescriptor OpenFile(const std::string& path, int flags, int mode) {
  TFileDescriptor fd;
  do {
    fd = TFileDescriptor(::open(path.c_str(), flags | O_CLOEXEC, mode));
  } while (!fd.Valid() && errno == EINTR);
  return fd;
}

TFileDescriptor OpenRegularFile(const std::string& path, int flags, int mode) {
  // O_NONBLOCK: opening a FIFO must not wait for its other end.
  TFileDescriptor fd = OpenFile(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (!fd.Valid()) {
    if (errno == ENXIO) errno = EINVAL;  // a FIFO without a reader
    return fd;
  }
  struct stat st{};
  // If fstat fails, the descriptor is closed and errno is the one fstat set.
  if (::fstat(fd.Get(), &st) != 0) return TFileDescriptor();
  if (!S_ISREG(st.st_mode)) {
    fd = TFileDescriptor();
    errno = EINVAL;
    return fd;
  }
  const int status = ::fcntl(fd.Get(), F_GETFL);
  // O_NONBLOCK is cleared again so later reads and writes wait as usual; if F_GETFL fails, it
  // stays set.
  if (status >= 0) ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

long ReadSome(const TFileDescriptor& file, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

TFileDescriptor OpenForAppend(const std::string& path) { return OpenFile(path, O_WRONLY | O_APPEND | O_CREAT); }

bool WriteAll(const TFileDescriptor& file, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(file.Get(), bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

bool SyncFile(const TFileDescriptor& file) { return ::fdatasync(file.Get()) == 0; }

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

TFileStamp StampFile(const std::string& path) {
  TFileStamp stamp;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.Present = true;
  stamp.Device = st.st_dev;
  stamp.Inode = st.st_ino;
  stamp.Size = st.st_size;
  stamp.ModifiedSec = st.st_mtim.tv_sec;
  stamp.ModifiedNsec = st.st_mtim.tv_nsec;
  // ReadOnly holds only when no write bit is set for owner, group or others (mask 0222).
  stamp.ReadOnly = (st.st_mode & 0222) == 0;
  stamp.Mode = static_cast<int>(st.st_mode & 0777);
  return stamp;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

namespace {

// Writes all of bytes and syncs them; false (errno set) on any failure.
bool WriteAndSync(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::fdatasync(fd) == 0;
}

}  // namespace

bool AppendDurably(const std::string& path, std::string_view bytes, bool regularOnly) {
  const TFileDescriptor fd = regularOnly ? OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT) : OpenForAppend(path);
  if (!fd.Valid()) return false;
  // before is the file's length when opened; a failed write or sync cuts the file back to it.
  const off_t before = ::lseek(fd.Get(), 0, SEEK_END);
  if (WriteAndSync(fd.Get(), bytes)) return true;
  // errno is saved around ftruncate, whose own failure would otherwise replace the cause.
  const int cause = errno;
  if (before >= 0) ::ftruncate(fd.Get(), before);
  errno = cause;
  return false;
}

bool WriteDurably(const std::string& path, std::string_view bytes, bool regularOnly) {
  const TFileDescriptor fd = regularOnly ? OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC)
                                         : OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  return fd.Valid() && WriteAndSync(fd.Get(), bytes);
}

TFolderLock::TFolderLock(const std::string& folder) : fd_(OpenFile(folder, O_RDONLY | O_DIRECTORY)) {
  if (!fd_.Valid()) return;
  // Only interruption is retried; any other failure leaves the folder unlocked and the descriptor
  // open.
  while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace orv
