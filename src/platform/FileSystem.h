// The program folder, the one kind of file output the log needs, and the
// owner of a file descriptor.
#pragma once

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

// The folder of the running executable, with its trailing "/".
std::string ProgramFolder();

// Opens the file for appending (creating it when absent), writes the bytes in
// one call and closes it. Returns false on any failure; never throws.
bool AppendToFile(const std::string& path, std::string_view bytes);

// The two halves of AppendToFile, for a caller that serialises only the write:
// opens the file for appending, creating it when absent (invalid on failure),
// and writes all the bytes, each append landing at the file's end at that
// moment (false on failure). Never throw.
TFileDescriptor OpenForAppend(const std::string& path);
bool WriteAll(const TFileDescriptor& file, std::string_view bytes);

bool FileExists(const std::string& path);

// What tells one file from another, and one content of it from the next: the
// device and inode (the same file under any name) and the size and time of
// the last change of content.
struct TFileStamp {
  bool Present = false;  // the path named a file when it was stamped
  unsigned long long Device = 0, Inode = 0;
  long long Size = 0, ModifiedSec = 0, ModifiedNsec = 0;

  // Both present, and the same device and inode.
  bool SameFile(const TFileStamp& other) const;
  // The same file, of the same size and time of change. Not the time of the
  // last status change: a hard link or a chmod changes that and leaves the
  // content as it was.
  bool SameContent(const TFileStamp& other) const;
};

// The stamp of the file a path names now (links followed); not Present when
// there is none.
TFileStamp StampFile(const std::string& path);

// Removes the name. True when it is gone, also when there was none; false
// with errno set otherwise.
bool RemoveFile(const std::string& path);

// Moves a file to another name in the same file system, replacing what is
// there. False with errno set.
bool RenameFile(const std::string& from, const std::string& to);

// Appends the bytes to the file (created with mode 0644 when absent) and
// waits until they are on the disk. On failure the file is cut back to where
// it ended, so a line cut short by a full disk cannot run into the next one;
// false with errno set to the cause.
bool AppendDurably(const std::string& path, std::string_view bytes);

// Creates or empties the file (mode 0644 when new), writes the bytes and
// waits until they are on the disk. False with errno set.
bool WriteDurably(const std::string& path, std::string_view bytes);

}  // namespace orv
