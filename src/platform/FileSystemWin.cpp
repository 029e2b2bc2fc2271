// The Windows side of FileSystem.h. Paths go to the wide-character calls, so a
// program folder with Chinese in its name works whatever the system's ANSI
// code page is.
#include "platform/FileSystem.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cwctype>
#include <utility>

#include "platform/WinSupport.h"

namespace orv {

bool TFileDescriptor::Close() {
  const int fd = std::exchange(fd_, -1);
  return fd < 0 || ::_close(fd) == 0;
}

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".\\";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // cut off: try again with more room
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return ".\\";
  return win::Narrow(std::wstring_view(path).substr(0, slash + 1));
}

TFileDescriptor OpenFile(const std::string& path, int flags, int mode) {
  // _O_NOINHERIT is Windows' close-on-exec; _O_BINARY keeps "\n" as it is.
  const int pmode = (mode & 0222) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  return TFileDescriptor(::_wopen(win::Widen(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, pmode));
}

TFileDescriptor OpenForAppend(const std::string& path) {
  // FILE_APPEND_DATA alone makes every write land at the end of the file in
  // one step, as O_APPEND does on POSIX: lines of several threads or
  // processes never overwrite or split each other. (The C runtime's O_APPEND
  // seeks and then writes, which two writers can interleave.) The handle is
  // not inherited; the descriptor owns it from here on.
  const HANDLE h = ::CreateFileW(win::Widen(path).c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    win::Fail();
    return TFileDescriptor();
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd < 0) {
    const int cause = errno;
    ::CloseHandle(h);
    errno = cause;
  }
  return TFileDescriptor(fd);
}

bool WriteAll(const TFileDescriptor& file, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const size_t chunk = std::min<size_t>(bytes.size() - off, 1u << 30);
    const int n = ::_write(file.Get(), bytes.data() + off, static_cast<unsigned>(chunk));
    if (n < 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

bool SyncFile(const TFileDescriptor& file) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(file.Get()));
  if (h == INVALID_HANDLE_VALUE) return false;  // errno is EBADF
  return ::FlushFileBuffers(h) ? true : win::Fail();
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(win::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TFileStamp StampFile(const std::string& path) {
  TFileStamp stamp;
  // No access asked for: only the file's attributes are read, and a file
  // another program holds open is still looked at.
  const HANDLE h = ::CreateFileW(win::Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    win::Fail();
    return stamp;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info);
  if (!ok) win::Fail();
  ::CloseHandle(h);
  if (!ok) return stamp;
  stamp.Present = true;
  stamp.Device = info.dwVolumeSerialNumber;
  stamp.Inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.Size = static_cast<long long>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  // 100 ns ticks since 1601.
  const uint64_t ticks = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  stamp.ModifiedSec = static_cast<long long>(ticks / 10000000) - 11644473600LL;
  stamp.ModifiedNsec = static_cast<long long>(ticks % 10000000) * 100;
  stamp.ReadOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  stamp.Mode = stamp.ReadOnly ? 0444 : 0644;
  return stamp;
}

bool RemoveFile(const std::string& path) {
  if (::DeleteFileW(win::Widen(path).c_str())) return true;
  win::Fail();
  return errno == ENOENT;
}

bool RenameFile(const std::string& from, const std::string& to) {
  // WRITE_THROUGH: the call returns once the rename is on the disk.
  return ::MoveFileExW(win::Widen(from).c_str(), win::Widen(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? true
             : win::Fail();
}

TFileDescriptor OpenRegularFile(const std::string& path, int flags, int mode) {
  const DWORD attributes = ::GetFileAttributesW(win::Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      errno = ELOOP;
      return TFileDescriptor();
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      errno = EINVAL;
      return TFileDescriptor();
    }
  }
  TFileDescriptor fd = OpenFile(path, flags, mode);
  if (!fd.Valid()) return fd;
  struct _stat64 st{};
  if (::_fstat64(fd.Get(), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    fd = TFileDescriptor();
    errno = EINVAL;
  }
  return fd;
}

long ReadSome(const TFileDescriptor& file, char* buffer, size_t size) {
  return ::_read(file.Get(), buffer, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}

bool AppendDurably(const std::string& path, std::string_view bytes, bool regularOnly) {
  // Opened with write access (not OpenForAppend's append-only handle), so
  // that a failed append can be cut back.
  const TFileDescriptor fd = regularOnly ? OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT)
                                         : OpenFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (!fd.Valid()) return false;
  const int64_t before = ::_lseeki64(fd.Get(), 0, SEEK_END);
  if (WriteAll(fd, bytes) && SyncFile(fd)) return true;
  const int cause = errno;
  if (before >= 0) ::_chsize_s(fd.Get(), before);
  errno = cause;
  return false;
}

bool WriteDurably(const std::string& path, std::string_view bytes, bool regularOnly) {
  const TFileDescriptor fd = regularOnly ? OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC)
                                         : OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  return fd.Valid() && WriteAll(fd, bytes) && SyncFile(fd);
}

TFolderLock::TFolderLock(const std::string& folder) {
  // A folder cannot be locked on Windows; a mutex named after the folder
  // (case-insensitive, as the file system is) stands in for it.
  std::wstring name = L"Local\\OrvFolderLock:";
  for (wchar_t c : win::Widen(folder)) name += c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
  mutex_ = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex_ == nullptr) return;
  const DWORD rc = ::WaitForSingleObject(mutex_, INFINITE);
  if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) {  // abandoned: its holder died; ours now
    ::CloseHandle(mutex_);
    mutex_ = nullptr;
  }
}

TFolderLock::~TFolderLock() {
  if (!mutex_) return;
  ::ReleaseMutex(mutex_);
  ::CloseHandle(mutex_);
}

}  // namespace orv
