// The part of FileSystem.h that is the same on POSIX and Windows: owning a
// descriptor (only closing it differs) and comparing file stamps.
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

bool TFileStamp::SameFile(const TFileStamp& other) const {
  return Present && other.Present && Device == other.Device && Inode == other.Inode;
}

bool TFileStamp::SameContent(const TFileStamp& other) const {
  return SameFile(other) && Size == other.Size && ModifiedSec == other.ModifiedSec &&
         ModifiedNsec == other.ModifiedNsec;
}

}  // namespace orv
