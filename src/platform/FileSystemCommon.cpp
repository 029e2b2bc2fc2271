// The part of FileSystem.h that is the same on POSIX and Windows: owning a
// descriptor (only closing it differs), appending to a file through the
// platform's own open and write, and comparing file stamps.
#include <cerrno>
#include <utility>

#include "platform/FileSystem.h"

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

TRemoveFileUnlessKept::~TRemoveFileUnlessKept() {
  if (kept_) return;
  const int saved = errno;
  RemoveFile(path_);
  errno = saved;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  TFileDescriptor fd = OpenForAppend(path);
  if (!fd.Valid()) return false;
  bool ok = WriteAll(fd, bytes);
  if (!fd.Close()) ok = false;
  return ok;
}

bool TFileStamp::SameFile(const TFileStamp& other) const {
  return Present && other.Present && Device == other.Device && Inode == other.Inode;
}

bool TFileStamp::SameContent(const TFileStamp& other) const {
  return SameFile(other) && Size == other.Size && ModifiedSec == other.ModifiedSec &&
         ModifiedNsec == other.ModifiedNsec;
}

}  // namespace orv
