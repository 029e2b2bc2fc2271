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

// As OpenFile, but only a regular file that the path names itself: never
// through a symbolic link (the last part of the path; on Windows any reparse
// point), and never a directory, FIFO or device (opening one of those neither
// blocks nor changes it). Refused with errno ELOOP for a link, EINVAL for
// anything else that is not a regular file.
TFileDescriptor OpenRegularFile(const std::string& path, int flags, int mode = 0644);

// Reads up to size bytes: how many were read, 0 at the end, -1 with errno set.
long ReadSome(const TFileDescriptor& file, char* buffer, size_t size);

// Opens the file for appending (creating it when absent), writes the bytes in
// one call and closes it. Returns false on any failure; never throws.
bool AppendToFile(const std::string& path, std::string_view bytes);

// The two halves of AppendToFile, for a caller that serialises only the write:
// opens the file for appending, creating it when absent (invalid on failure),
// and writes all the bytes, each append landing at the file's end at that
// moment (false on failure). Never throw.
TFileDescriptor OpenForAppend(const std::string& path);
bool WriteAll(const TFileDescriptor& file, std::string_view bytes);

// Waits until the file's data is on the disk (fdatasync; on Windows
// FlushFileBuffers). False with errno set on failure.
bool SyncFile(const TFileDescriptor& file);

bool FileExists(const std::string& path);

// What tells one file from another, and one content of it from the next: the
// device and inode (the same file under any name; on Windows the volume
// serial number and the file index) and the size and time of the last change
// of content. Also whether anyone may write it, for a rewrite that must keep
// that as it was.
struct TFileStamp {
  bool Present = false;  // the path named a file when it was stamped
  unsigned long long Device = 0, Inode = 0;
  long long Size = 0, ModifiedSec = 0, ModifiedNsec = 0;
  bool ReadOnly = false;  // nobody may write it (no write bit / the read-only attribute)
  int Mode = 0644;        // the permission bits (Windows: 0444 or 0644)

  // Both present, and the same device and inode.
  bool SameFile(const TFileStamp& other) const;
  // The same file, of the same size and time of change. Not the time of the
  // last status change: a hard link or a chmod changes that and leaves the
  // content as it was.
  bool SameContent(const TFileStamp& other) const;
};

// The stamp of the file a path names now (links followed); not Present when
// there is none (errno set).
TFileStamp StampFile(const std::string& path);

// Removes the name. True when it is gone, also when there was none; false
// with errno set otherwise.
bool RemoveFile(const std::string& path);

// Moves a file to another name in the same file system, replacing what is
// there in one step: readers see the old file or the new one, never none (on
// Windows MoveFileEx with REPLACE_EXISTING and WRITE_THROUGH). False with
// errno set.
bool RenameFile(const std::string& from, const std::string& to);

// Appends the bytes to the file (created with mode 0644 when absent) and
// waits until they are on the disk. On failure the file is cut back to where
// it ended, so a line cut short by a full disk cannot run into the next one;
// false with errno set to the cause. regularOnly: opened as OpenRegularFile
// opens it.
bool AppendDurably(const std::string& path, std::string_view bytes, bool regularOnly = false);

// Creates or empties the file (mode 0644 when new), writes the bytes and
// waits until they are on the disk. False with errno set. regularOnly: as
// AppendDurably.
bool WriteDurably(const std::string& path, std::string_view bytes, bool regularOnly = false);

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

}  // namespace orv
