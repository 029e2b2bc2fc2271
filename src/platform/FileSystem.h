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

}  // namespace orv
