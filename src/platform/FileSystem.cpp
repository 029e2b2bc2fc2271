#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace orv {

TFileDescriptor::~TFileDescriptor() {
  const int saved = errno;
  Close();
  errno = saved;
}

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    const int saved = errno;
    Close();
    errno = saved;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool TFileDescriptor::Close() {
  const int fd = std::exchange(fd_, -1);
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  return fd < 0 || ::close(fd) == 0;
}

TRemoveFileUnlessKept::~TRemoveFileUnlessKept() {
  if (kept_) return;
  const int saved = errno;
  RemoveFile(path_);
  errno = saved;
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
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

bool WriteAll(int fd, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

int64_t FileSize(int fd) { return ::lseek(fd, 0, SEEK_END); }

bool TruncateFile(int fd, int64_t size) { return ::ftruncate(fd, size) == 0; }

bool SyncFile(int fd) { return ::fdatasync(fd) == 0; }

bool RenameReplacing(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::optional<TFileStatus> StatFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  TFileStatus status;
  status.Device = st.st_dev;
  status.Inode = st.st_ino;
  status.Size = st.st_size;
  status.ModifiedSec = st.st_mtim.tv_sec;
  status.ModifiedNsec = st.st_mtim.tv_nsec;
  status.ReadOnly = (st.st_mode & 0222) == 0;
  status.Mode = static_cast<int>(st.st_mode & 0777);
  return status;
}

TFolderLock::TFolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_.Valid()) return;
  while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  TFileDescriptor fd = OpenFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (!fd.Valid()) return false;
  const bool ok = WriteAll(fd.Get(), bytes);
  return fd.Close() && ok;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace orv
