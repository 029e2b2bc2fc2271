/*
 * Builds one scratch program folder per process on first use, holding an empty Client.mdb from the
 * shipped schema and an Option.ini, then the shared objects over it. SharedFolder, Shared and
 * Housekeeping all reach that folder through Scratch. RunSql opens its own connection for each
 * batch of statements, so Housekeeping can empty tables while the shared objects stay open.
 * RequestText frames the bytes going in, IsAnswerDocument checks the bytes coming out, and Require
 * stops the process at the first broken invariant.
 */
#include "FuzzSupport.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "recordstore/SqliteHandleUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/Text.h"
#include "platform/XmlReader.h"

namespace orv::fuzz {
namespace {

// Longest request the listener passes on.
constexpr size_t kMaxRequestBytes = 16384;
// Housekeeping acts on calls 4096, 8192 and so on.
constexpr unsigned kCallsBetweenCleanups = 4096;

void RunSql(const std::string& dbFile, const std::string& sql, bool create) {
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  TDatabaseHandle db;
  const int opened = OpenDatabase(dbFile, flags, db);
  if (opened != SQLITE_OK) throw std::runtime_error("cannot open " + dbFile);
  // Waits up to five seconds for another connection's lock instead of failing at once.
  sqlite3_busy_timeout(db.get(), 5000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error);
  // Frees SQLite's message on every path, after the throw below has already copied it into the
  // exception.
  const std::unique_ptr<char, decltype(&sqlite3_free)> errorOwner(error, &sqlite3_free);
  if (rc != SQLITE_OK) throw std::runtime_error(error ? error : "");
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder and the shared objects, taken down at exit in the right order.
struct TScratch {
  std::string Folder;
  std::unique_ptr<TSharedObjectsOwner> Shared;

  TScratch() {
    // A writable /dev/shm keeps database and log writes in memory; /tmp is the fallback.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/orvfuzz.XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    Folder = pattern + "/";
    std::ofstream(Folder + "Option.ini", std::ios::binary)
        << "[DoorlockOption]\r\nDelayMinutes=10\r\nDelayMinutes2=30\r\nUseNativeDoorlockDb=1\r\n"
           "SaveDoorlockRecord=1\r\n";
    const std::string schema = ReadWholeFile(std::string(ORV_SOURCE_DIR) + "/src/recordstore/Client.sql");
    // A missing schema file reads as an empty string, caught here before a database without tables
    // is created.
    if (schema.empty()) throw std::runtime_error("the schema Client.sql was not found");
    RunSql(Folder + "Client.mdb", schema, true);
    Shared = std::make_unique<TSharedObjectsOwner>(Folder);
  }
  ~TScratch() {
    // The shared objects go first, before the folder holding their files is removed.
    Shared.reset();
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
};

TScratch& Scratch() {
  static TScratch scratch;
  return scratch;
}

}  // namespace

void Require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  // At most 2000 bytes of input are printed, so a huge case does not flood the report.
  std::fprintf(stderr, "invariant broken: %s\ninput (%zu bytes): %.*s\n", what, input.size(),
               static_cast<int>(input.size() > 2000 ? 2000 : input.size()), input.data());
  std::abort();
}

const std::string& SharedFolder() { return Scratch().Folder; }

TSharedObjects& Shared() { return Scratch().Shared->Objects(); }

void Housekeeping() {
  static unsigned calls = 0;
  if (++calls % kCallsBetweenCleanups != 0) return;
  TScratch& s = Scratch();
  ::unlink(s.Shared->Objects().LogFile.FileName().c_str());
  RunSql(s.Folder + "Client.mdb", "delete from T_IssueCardRecord; delete from T_Room;", false);
}

bool RequestText(const uint8_t* data, size_t size, std::string& text) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t zero = bytes.find('\0');
  // Cut at the first zero byte, as the listener does: "ab\0cd" yields "ab".
  if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  if (bytes.size() > kMaxRequestBytes) return false;
  text = DecodeUtf8Request(bytes);
  return true;
}

bool IsAnswerDocument(const std::string& bytes, const char* rootName) {
  // The answer must end in exactly one zero byte: "x\0" goes on to the XML check, while "x" and
  // "x\0y\0" fail.
  if (bytes.empty() || bytes.back() != '\0') return false;
  const std::string_view body(bytes.data(), bytes.size() - 1);
  if (body.find('\0') != std::string_view::npos || !IsValidUtf8(body)) return false;
  TXmlDocument doc;
  return doc.Parse(body) && doc.Root().Name() == rootName;
}

}  // namespace orv::fuzz
