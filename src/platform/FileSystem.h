// The program folder, the one kind of file output the log needs, the owner of
// a file descriptor, and the few file calls whose POSIX and Windows forms
// differ. Paths are UTF-8 on every platform (on Windows they are handed to
// the system's wide-character calls, never to the ANSI ones).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orv {

// Owns one POSIX file descriptor and closes it when destroyed, so that no
// path out of a function has to close it by hand. Destruction leaves errno as
// it was: a failure being reported is not overwritten on the way out. Where
// the result of close() matters (a write is only known to have reached the
// file once close succeeded), call Close(). Movable, not copyable.
class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  ~TFileDescriptor();
  TFileDescriptor(TFileDescriptor&& other) noexcept;
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes the descriptor now. False (errno set) when close() failed; the
  // descriptor is gone either way and is not closed again. True when there
  // was none.
  bool Close();

 private:
  int fd_ = -1;
};

// Removes a file when destroyed unless Keep() was called: a temporary file
// written beside its target leaves nothing behind on any path that fails
// before it is renamed into place. Keeps errno as it was.
class TRemoveFileUnlessKept {
 public:
  explicit TRemoveFileUnlessKept(std::string path) : path_(std::move(path)) {}
  ~TRemoveFileUnlessKept();
  TRemoveFileUnlessKept(const TRemoveFileUnlessKept&) = delete;
  TRemoveFileUnlessKept& operator=(const TRemoveFileUnlessKept&) = delete;

  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// What ProgramFolder ends with and folders are joined with ('/' also works on Windows).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A UTF-8 path as the standard library's file streams take it (on Windows
// they then open it through the wide-character calls).
inline std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The folder of the running executable, with its trailing separator ("/";
// "\\" on Windows, where it comes from the module's own path).
std::string ProgramFolder();

// open() with the given <fcntl.h> flags and mode, retried when interrupted,
// the descriptor kept from child processes (and, on Windows, in binary mode:
// no line-end translation). Invalid with errno set on failure.
TFileDescriptor OpenFile(const std::string& path, int flags, int mode = 0644);

// Writes all the bytes; false (errno set) on any failure.
bool WriteAll(int fd, std::string_view bytes);

// The size of an open file (-1 with errno set on failure), and cutting it
// back to a size.
int64_t FileSize(int fd);
bool TruncateFile(int fd, int64_t size);

// Flushes the file's data to the disk (fdatasync; on Windows FlushFileBuffers).
// False with errno set on failure.
bool SyncFile(int fd);

// Renames from over to, replacing a file of that name in one step: readers
// see the old file or the new one, never none. On Windows
// MoveFileEx(REPLACE_EXISTING | WRITE_THROUGH). False with errno set on failure.
bool RenameReplacing(const std::string& from, const std::string& to);

// Removes a file; false with errno set on failure (ENOENT: there was none).
bool RemoveFile(const std::string& path);

// What tells one file from another and a changed file from an unchanged one.
struct TFileStatus {
  uint64_t Device = 0;  // on Windows: the volume serial number
  uint64_t Inode = 0;   // on Windows: the file index
  int64_t Size = 0;
  int64_t ModifiedSec = 0;
  int64_t ModifiedNsec = 0;
  bool ReadOnly = false;  // nobody may write it (no write bit / the read-only attribute)
  int Mode = 0644;        // the permission bits (Windows: 0444 or 0644)
};
// No value when the file cannot be looked at (errno set).
std::optional<TFileStatus> StatFile(const std::string& path);

// Holds an exclusive lock on a folder for its lifetime, so processes sharing
// the folder take turns. Waits for the lock. A folder that cannot be locked is
// not locked (what follows fails and says so). Not copyable.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& folder);
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
#ifdef _WIN32
  void* mutex_ = nullptr;  // a named mutex for the folder, owned while held
 public:
  ~TFolderLock();
#else
  const TFileDescriptor fd_;  // closing it releases the lock
#endif
};

// Opens the file for appending (creating it when absent), writes the bytes in
// one call and closes it. Returns false on any failure; never throws.
bool AppendToFile(const std::string& path, std::string_view bytes);

bool FileExists(const std::string& path);

}  // namespace orv
