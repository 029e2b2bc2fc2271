// The Debian package: its files, its dependencies, and its maintainer scripts
// run by dpkg in a scratch root (DPKG_ROOT), where they must keep the hotel's
// settings and records through upgrade, removal and purge.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "ToolTestSupport.h"
#include "support/TestSupport.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kDir[] = "opt/orvdoorlock/";
constexpr char kData[] = "var/lib/orvdoorlock/";

std::string PackageFile() {
  std::vector<std::string> debs;
  for (const auto& e : fs::directory_iterator(ORV_PACKAGE_DIR)) {
    if (e.path().extension() == ".deb") debs.push_back(e.path().string());
  }
  if (debs.size() != 1) throw std::runtime_error("expected one package in " ORV_PACKAGE_DIR);
  return debs.front();
}

TEST(Package, FilesDependenciesAndScripts) {
  const std::string deb = PackageFile();
  const auto listing = RunProcess({"/usr/bin/dpkg-deb", "-c", deb});
  ASSERT_EQ(listing.ExitCode, 0) << listing.Err;
  std::set<std::string> files;
  std::istringstream lines(listing.Out);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" ./");
    if (at == std::string::npos || line.back() == '/') continue;
    std::string path = line.substr(at + 3);
    if (const size_t arrow = path.find(" -> "); arrow != std::string::npos) path.resize(arrow);
    files.insert(path);
  }
  const std::set<std::string> expected = {
      "opt/orvdoorlock/OrvDoorlock",       "opt/orvdoorlock/libLockDll.so",
      "opt/orvdoorlock/pms-send",          "opt/orvdoorlock/orv-initdb",
      "opt/orvdoorlock/Client.sql",        "opt/orvdoorlock/Option.ini.sample",
      "opt/orvdoorlock/Client-postgresql.sql",
      "lib/systemd/system/orvdoorlock.service", "usr/lib/sysusers.d/orvdoorlock.conf",
      "usr/bin/pms-send",                  "usr/share/doc/orvdoorlock/OPERATIONS.md",
      "usr/share/doc/orvdoorlock/MULTI-DESK.md",
      "opt/orvdoorlock/orv-records",       "usr/bin/orv-records",
      "opt/orvdoorlock/fias/orv-fias-link", "opt/orvdoorlock/fias/pms-fias",
      "opt/orvdoorlock/fias/FiasLink.ini.sample", "lib/systemd/system/orv-fias-link.service",
      "usr/bin/pms-fias",                  "usr/share/doc/orvdoorlock/FIAS.md",
      "opt/orvdoorlock/Folders.ini",       "opt/orvdoorlock/fias/Folders.ini"};
  for (const auto& f : expected) EXPECT_EQ(files.count(f), 1u) << f << " missing";
  // Settings, records and logs are never package files: dpkg would replace or delete them.
  for (const auto& f : files) {
    const fs::path p(f);
    EXPECT_TRUE(p.filename() != "Option.ini" && p.filename() != "FiasLink.ini" && p.extension() != ".mdb" &&
                p.extension() != ".LOG")
        << f;
  }

  const auto depends = RunProcess({"/usr/bin/dpkg-deb", "-f", deb, "Depends"});
  ASSERT_EQ(depends.ExitCode, 0);
  std::vector<std::string> needed = {"libsqlite3-0", "libpq5", "libexpat1", "libc6"};
  if (ORV_PACKAGE_WITH_WINDOWS) needed.push_back("libqt6widgets6");
  std::set<std::string> named;  // every package a clause names, alternatives included
  const std::regex name("(^|[,|])\\s*([a-z0-9][a-z0-9+.-]+)");
  for (auto it = std::sregex_iterator(depends.Out.begin(), depends.Out.end(), name); it != std::sregex_iterator(); ++it)
    named.insert((*it)[2].str());
  for (const auto& package : needed) EXPECT_EQ(named.count(package), 1u) << package << " not in " << depends.Out;

  const TTempFolder control;
  ASSERT_EQ(RunProcess({"/usr/bin/dpkg-deb", "-e", deb, control.Path() + "DEBIAN"}).ExitCode, 0);
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    const std::string path = control.Path() + "DEBIAN/" + script;
    EXPECT_EQ(::access(path.c_str(), X_OK), 0) << script;
    const auto syntax = RunProcess({"/bin/sh", "-n", path});
    EXPECT_EQ(syntax.ExitCode, 0) << script << ": " << syntax.Err;
  }
}

// The packaged program's library path is its own folder and nothing else.
TEST(Package, ProgramLoadsItsLibrariesOnlyFromItsOwnFolder) {
  const TTempFolder tree;
  const auto extracted = RunProcess({"/usr/bin/dpkg-deb", "-x", PackageFile(), tree.Path()});
  ASSERT_EQ(extracted.ExitCode, 0) << extracted.Err;
  const TDynamicSection section = ReadDynamicSection(tree.Path() + kDir + "OrvDoorlock");
  EXPECT_EQ(section.Runpath.value_or("<none>"), "$ORIGIN");
  EXPECT_FALSE(section.Rpath);
}

// dpkg working on a root of its own; the scripts see it as DPKG_ROOT.
class ScratchRoot {
 public:
  ScratchRoot() {
    for (const char* d : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/log", "etc"})
      fs::create_directories(root_.Path() + d);
    WriteFile(root_.Path() + "var/lib/dpkg/status", "");
    // The maintainer scripts make the service's files as the service user,
    // who must be able to reach them as on a real root.
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  }
  TProcessResult Dpkg(std::vector<std::string> action) const {
    std::vector<std::string> argv = {"/usr/bin/dpkg", "--root=" + root_.Path(), "--force-not-root",
                                     "--force-script-chrootless", "--force-depends", "--force-confdef"};
    argv.insert(argv.end(), action.begin(), action.end());
    return RunProcess(argv, "", 60s);
  }
  std::string File(const std::string& path) const { return root_.Path() + path; }

 private:
  TTempFolder root_;
};

TEST(Package, MaintainerScriptsKeepSettingsAndRecords) {
  const std::string deb = PackageFile();
  const ScratchRoot root;
  const std::string program = root.File(kDir);
  const std::string dir = root.File(kData);  // what the hotel's data is kept in

  auto r = root.Dpkg({"--install", deb});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  // First installation: settings from the sample, an empty database, the service user.
  EXPECT_EQ(ReadFile(dir + "Option.ini"), ReadFile(program + "Option.ini.sample"));
  EXPECT_EQ(QueryRows(dir + "Client.mdb", "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"T_IssueCardRecord", "T_Room"}));
  const std::string passwd = ReadFile(root.File("etc/passwd"));
  std::smatch user;
  ASSERT_TRUE(std::regex_search(passwd, user,
                                std::regex("(^|\n)orvdoorlock:x:([0-9]+):([0-9]+):[^:]*:/var/lib/orvdoorlock:")))
      << passwd;
  struct stat st {};
  ASSERT_EQ(::stat((dir + "Client.mdb").c_str(), &st), 0);
  EXPECT_EQ(std::to_string(st.st_uid), user[2].str()) << "the service must be able to write its database";
  EXPECT_EQ(fs::status(dir + "Option.ini").permissions() & fs::perms::others_read, fs::perms::none)
      << "Option.ini holds the administrator password";
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::others_all, fs::perms::none);
  for (const char* name : {"Option.ini", "Client.mdb"}) EXPECT_FALSE(fs::exists(program + name)) << name;
  // The FIAS link's data folder is the service's, apart from its program
  // folder, which belongs to root like the interface's.
  ASSERT_EQ(::stat((dir + "fias").c_str(), &st), 0);
  EXPECT_EQ(std::to_string(st.st_uid), user[2].str()) << "the FIAS link writes its log there";
  EXPECT_EQ(fs::status(program + "fias").permissions() & (fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_NE(ReadFile(program + "fias/Folders.ini").find("Data=/var/lib/orvdoorlock/fias"), std::string::npos);

  // The hotel changes its settings and issues a card.
  ASSERT_EQ(::stat((dir + "Option.ini").c_str(), &st), 0);
  EXPECT_EQ(std::to_string(st.st_uid), user[2].str());
  const std::string settings = ReadFile(dir + "Option.ini") + "Password=frontdesk\n";
  WriteFile(dir + "Option.ini", settings);
  ExecSql(dir + "Client.mdb", "INSERT INTO T_Room (RoomNo, LastCheckInTime) VALUES ('000101', '2008-05-01 13:55:00.000')");
  const auto rooms = [&] { return QueryRows(dir + "Client.mdb", "SELECT RoomNo FROM T_Room"); };

  r = root.Dpkg({"--install", deb});  // an upgrade runs every script again
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(ReadFile(dir + "Option.ini"), settings);
  EXPECT_EQ(rooms(), std::vector<std::string>{"000101"});

  r = root.Dpkg({"--remove", "orvdoorlock"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_FALSE(fs::exists(program + "OrvDoorlock"));
  EXPECT_FALSE(fs::exists(root.File("lib/systemd/system/orvdoorlock.service")));
  EXPECT_EQ(ReadFile(dir + "Option.ini"), settings);
  EXPECT_EQ(rooms(), std::vector<std::string>{"000101"});

  r = root.Dpkg({"--install", deb});  // back again: carries on with the same data
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(ReadFile(dir + "Option.ini"), settings);
  EXPECT_EQ(rooms(), std::vector<std::string>{"000101"});

  // The vendor's library replaces the simulator the documented way and
  // survives an upgrade; the simulator then lands beside it.
  r = RunProcess({"/usr/bin/dpkg-divert", "--root=" + root.File(""), "--package", "orvdoorlock-vendor", "--rename",
                  "--divert", "/opt/orvdoorlock/libLockDll.so.sim", "--add", "/opt/orvdoorlock/libLockDll.so"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  WriteFile(program + "libLockDll.so", "the vendor's library");
  r = root.Dpkg({"--install", deb});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(ReadFile(program + "libLockDll.so"), "the vendor's library");
  EXPECT_EQ(ReadFile(program + "libLockDll.so.sim").substr(0, 4), "\x7f" "ELF");

  WriteFile(dir + "EncoderSim.ini", "[Encoder]\nCardNo=5\n");
  r = root.Dpkg({"--purge", "orvdoorlock"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_FALSE(fs::exists(dir + "Option.ini"));
  EXPECT_FALSE(fs::exists(dir + "EncoderSim.ini"));
  EXPECT_EQ(rooms(), std::vector<std::string>{"000101"}) << "purge keeps the card records";
  EXPECT_NE(r.Err.find("kept"), std::string::npos) << r.Err;
}

// The service reads the network; root runs the programs (the links in
// /usr/bin, the maintainer scripts). The service user could rename a program
// and put its own in its place: now it can change nothing that is run, and
// write only its data.
TEST(Package, TheServiceUserCannotChangeWhatRootRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the service user";
  const ScratchRoot root;
  auto r = root.Dpkg({"--install", PackageFile()});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  std::smatch user;
  const std::string passwd = ReadFile(root.File("etc/passwd"));
  ASSERT_TRUE(std::regex_search(passwd, user, std::regex("(^|\n)orvdoorlock:x:([0-9]+):([0-9]+):"))) << passwd;
  const auto asService = [&](std::vector<std::string> command) {
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + user[2].str(), "--regid=" + user[3].str(),
                                     "--clear-groups", "--"});
    return RunProcess(command).ExitCode;
  };
  const std::string program = root.File(kDir), data = root.File(kData);

  // Every file of the program folder and the links on the PATH: root's, and
  // writable by nobody else.
  std::vector<std::string> run = {program, root.File("usr/bin/pms-send"), root.File("usr/bin/orv-records"),
                                  root.File("usr/bin/pms-fias")};
  for (const auto& e : fs::recursive_directory_iterator(program)) run.push_back(e.path().string());
  for (const std::string& path : run) {
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
    }
  }
  // What the service user tries: rename a program, replace the encoder
  // library, plant a library or script beside the programs, add a folder
  // setting of its own.
  const struct {
    std::vector<std::string> command;
  } refused[] = {
      {{"/bin/mv", program + "pms-send", program + "x"}},
      {{"/bin/mv", program + "OrvDoorlock", data + "OrvDoorlock"}},
      {{"/bin/cp", "/bin/true", program + "libLockDll.so"}},
      {{"/usr/bin/touch", program + "libsqlite3.so.0"}},
      {{"/bin/sh", "-c", "echo '[Folders]' > '" + program + "Folders.ini'"}},
      {{"/bin/ln", "-sf", "/bin/true", root.File("usr/bin/pms-send")}},
      {{"/bin/mv", program + "fias/orv-fias-link", program + "fias/x"}},
      {{"/usr/bin/touch", program + "fias/libstdc++.so.6"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command.back());
    EXPECT_NE(asService(c.command), 0);
  }
  EXPECT_NE(ReadFile(program + "Folders.ini").find("\nData=/var/lib/orvdoorlock\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(program + "pms-send"));
  // Its own data it can write, as it must.
  EXPECT_EQ(asService({"/usr/bin/touch", data + "20260101.LOG"}), 0);
  EXPECT_EQ(asService({"/usr/bin/touch", data + "fias/20260101.LOG"}), 0);
  EXPECT_EQ(asService({"/bin/sh", "-c", "echo x >> '" + data + "Option.ini'"}), 0);
}

// An upgrade from the version that kept everything in the program folder
// moves the hotel's files to the data folder and takes the folder from the
// service.
TEST(Package, UpgradeMovesTheDataOutOfTheProgramFolder) {
  const ScratchRoot root;
  const std::string program = root.File(kDir), data = root.File(kData);
  fs::create_directories(program);
  fs::permissions(program, fs::perms::all & ~fs::perms::others_write);  // 0775, as the old package left it
  WriteFile(program + "Option.ini", "[SysOption]\r\nPassword=frontdesk\r\n");
  CreateClientDatabase(program);
  ExecSql(program + "Client.mdb", "INSERT INTO T_Room (RoomNo, LastCheckInTime) VALUES ('000101', '2008-05-01 13:55:00.000')");
  WriteFile(program + "20260501.LOG", "2026-05-01 10:00:00 收到消息: \r\n");
  auto r = root.Dpkg({"--install", PackageFile()});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(ReadFile(data + "Option.ini"), "[SysOption]\r\nPassword=frontdesk\r\n");
  EXPECT_EQ(QueryRows(data + "Client.mdb", "SELECT RoomNo FROM T_Room"), std::vector<std::string>{"000101"});
  EXPECT_TRUE(fs::exists(data + "20260501.LOG"));
  for (const char* name : {"Option.ini", "Client.mdb", "20260501.LOG"}) EXPECT_FALSE(fs::exists(program + name)) << name;
  EXPECT_EQ(fs::status(program).permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
}

}  // namespace
}  // namespace orv::test
