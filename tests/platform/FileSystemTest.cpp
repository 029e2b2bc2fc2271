#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptorTest, OneOwnerClosesTheDescriptorOnceAndKeepsErrno) {
  int raw = -1;
  {
    TFileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(first.Valid());
    raw = first.Get();
    TFileDescriptor second = std::move(first);
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), raw);
    TFileDescriptor third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw));
    // A failure being reported on the way out is not overwritten by the close.
    errno = ENOSPC;
  }
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(IsOpen(raw)) << "the last owner did not close it";

  // A failed close() is reported by Close() and not tried again.
  TFileDescriptor stale(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(stale.Valid());
  ASSERT_EQ(::close(stale.Get()), 0);
  EXPECT_FALSE(stale.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale.Valid());
  EXPECT_TRUE(TFileDescriptor().Close());
}

TEST(FileDescriptorTest, AFileIsRemovedUnlessKept) {
  test::TTempFolder folder;
  for (const bool keep : {false, true}) {
    const std::string path = folder.File(keep ? "kept" : "removed");
    test::WriteFile(path, "x");
    {
      TRemoveFileUnlessKept guard(path);
      if (keep) guard.Keep();
      errno = EIO;
    }
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(FileExists(path), keep) << path;
  }
}

#ifndef _WIN32  // the absolute folders below are POSIX paths
// The package's program folder names its data folder; anything else keeps
// the data beside the program, as a copied folder always did.
TEST(DataFolderTest, FoldersIniNamesAnAbsoluteFolderElseTheProgramFolderItself) {
  const struct {
    const char* folders;  // Folders.ini's content; null: no file
    std::string expected;
  } cases[] = {
      {nullptr, "PROGRAM"},
      {"[Folders]\r\nData=/var/lib/orvdoorlock\r\n", "/var/lib/orvdoorlock/"},
      {"[folders]\r\ndata = /var/lib/orvdoorlock/ \r\n", "/var/lib/orvdoorlock/"},
      {"[Folders]\r\nData=var/lib/orvdoorlock\r\n", "PROGRAM"},  // relative: where started from
      {"[Folders]\r\nData=\r\n", "PROGRAM"},
      {"[Other]\r\nData=/srv/x\r\n", "PROGRAM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folders ? c.folders : "no file");
    test::TTempFolder program;
    if (c.folders) test::WriteFile(program.File("Folders.ini"), c.folders);
    EXPECT_EQ(DataFolderOf(program.Path()), c.expected == "PROGRAM" ? program.Path() : c.expected);
  }
}
#endif

}  // namespace
}  // namespace orv
