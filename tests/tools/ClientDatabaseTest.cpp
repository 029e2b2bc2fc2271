// The empty database of a new installation, and the orv-initdb helper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ClientDatabaseUnit.h"
#include "ToolTestSupport.h"
#include "support/TestSupport.h"

namespace orv::tools {
namespace {

namespace fs = std::filesystem;
using test::TTempFolder;

std::string Schema() { return test::ReadFile(test::BinFolder() + "Client.sql"); }

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ClientDatabase, CreatesTheSchemaAndNothingElse) {
  const TTempFolder folder;
  ASSERT_FALSE(Schema().empty());
  EXPECT_EQ(CreateEmptyClientDatabase(folder.File("Client.mdb"), Schema()), TDatabaseSetup::Created);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"Client.mdb"});
  EXPECT_EQ(test::QueryRows(folder.File("Client.mdb"),
                            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"T_IssueCardRecord", "T_Room"}));
  EXPECT_TRUE(test::QueryRows(folder.File("Client.mdb"), "SELECT * FROM T_IssueCardRecord").empty());
}

TEST(ClientDatabase, NeverTouchesWhatIsAlreadyThere) {
  const TTempFolder folder;
  // Not even a database: whatever holds the name is the hotel's.
  test::WriteFile(folder.File("Client.mdb"), "records of last year");
  EXPECT_EQ(CreateEmptyClientDatabase(folder.File("Client.mdb"), Schema()), TDatabaseSetup::AlreadyThere);
  EXPECT_EQ(test::ReadFile(folder.File("Client.mdb")), "records of last year");

  // A dangling link is not followed to create a file somewhere else.
  const TTempFolder other;
  ASSERT_EQ(::symlink(other.File("elsewhere.mdb").c_str(), other.File("Client.mdb").c_str()), 0);
  EXPECT_EQ(CreateEmptyClientDatabase(other.File("Client.mdb"), Schema()), TDatabaseSetup::AlreadyThere);
  EXPECT_FALSE(fs::exists(other.File("elsewhere.mdb")));
}

TEST(ClientDatabase, FailedSchemaLeavesNothingBehind) {
  const TTempFolder folder;
  EXPECT_THROW(CreateEmptyClientDatabase(folder.File("Client.mdb"), Schema() + "\nCREATE TABLE broken (;"),
               TDatabaseSetupError);
  EXPECT_TRUE(FolderEntries(folder.Path()).empty());
  EXPECT_THROW(CreateEmptyClientDatabase(folder.File("missing/Client.mdb"), Schema()), TDatabaseSetupError);
}

TEST(ClientDatabase, HelperCreatesOnceAndReportsFailure) {
  const TTempFolder folder;
  fs::copy_file(test::BinFolder() + "Client.sql", folder.File("Client.sql"));
  const std::vector<std::string> command = {ORV_INITDB_PATH, folder.Path()};

  const auto first = test::RunProcess(command);
  EXPECT_EQ(first.ExitCode, 0) << first.Err;
  EXPECT_NE(first.Out.find("Created"), std::string::npos) << first.Out;
  EXPECT_EQ(test::QueryRows(folder.File("Client.mdb"), "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
            std::vector<std::string>{"2"});

  const std::string before = test::ReadFile(folder.File("Client.mdb"));
  const auto second = test::RunProcess(command);
  EXPECT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_NE(second.Out.find("already exists"), std::string::npos) << second.Out;
  EXPECT_EQ(test::ReadFile(folder.File("Client.mdb")), before);

  // A data folder of its own (the package's) holds no schema: the one
  // beside the program is taken.
  const TTempFolder data;
  const auto fromProgram = test::RunProcess({ORV_INITDB_PATH, data.Path()});
  EXPECT_EQ(fromProgram.ExitCode, 0) << fromProgram.Err;
  EXPECT_EQ(test::QueryRows(data.File("Client.mdb"), "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
            std::vector<std::string>{"2"});

  // Neither there nor beside the program: refused, nothing created.
  const TTempFolder lone, empty;
  fs::copy_file(ORV_INITDB_PATH, lone.File("orv-initdb"));
  fs::permissions(lone.File("orv-initdb"), fs::perms::owner_all);
  const auto failed = test::RunProcess({lone.File("orv-initdb"), empty.Path()});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Err.find("Client.sql"), std::string::npos) << failed.Err;
  EXPECT_FALSE(fs::exists(empty.File("Client.mdb")));
}

}  // namespace
}  // namespace orv::tools
