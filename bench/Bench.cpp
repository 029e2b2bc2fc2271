// orv_bench: measures the door-lock program against the floor server in the
// same run and prints the figures, their ratios and the goals they meet.
//
//   orv_bench [--quick] [--dir FOLDER] [--encoder-dir FOLDER] [--bin FOLDER]
//             [--issue-clients 1,8,64] [--check-goals]
//
// --bin is the folder holding the program, its encoder library, Client.sql
// and orv_floor_server (default: this build's bin/).
// --dir is where the program folders (Client.mdb, the log) go: put it on the
// disk the program will run from. The simulated encoder keeps its state in
// --encoder-dir (default /dev/shm), so the encoder's own file syncs do not
// stand in for the server's cost; the encoder is timed on its own instead.
// Exit status: 1 when any exchange failed or the set-up broke, 3 with
// --check-goals when a goal was missed, else 0.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcessUnit.h"
#include "DiskCountersUnit.h"
#include "FloorServerUnit.h"
#include "GoalsUnit.h"
#include "LoadGeneratorUnit.h"
#include "ProgramFolderUnit.h"
#include "SqliteFileUnit.h"
#include "driver/LockDll.h"

namespace orv::bench {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

struct TConfig {
  bool Quick = false;
  bool CheckGoals = false;
  std::string Bin = ORV_BIN_DIR "/";
  std::string Dir = "/tmp";
  std::string EncoderDir = "/dev/shm";
  int Rounds = 5;                  // floor and server take turns this often per figure
  double ReadSeconds = 3;          // per ReadCard figure and side
  uint64_t ReadCap = 300000;       // requests per ReadCard figure and side at most
  int IssuePerClient = 40;         // IssueCard requests per client and figure
  int IssueMin = 200;              // but at least this many
  std::vector<int> IssueClients{1, 8, 64};
  int Rooms = 50;
  uint64_t Records = 1000000;      // pre-filled issue records
  uint64_t LogBytes = 1ull << 30;  // pre-grown log
  int Idle = 500;                  // idle connections for the memory figure
  int Starts = 10;                 // start-ups timed
  int Probes = 200;                // durable transactions and encoder calls timed
  long SmallStackKb = 0;           // thread stacks of an extra comparison run; 0: none
};

// One server's figures and the floor's, taken in the same rounds.
struct TRow {
  std::string Scenario;
  int Clients = 0;
  TLoadResult Server, Floor;
  std::optional<TDiskCounters> Disk;  // the server's rounds, when its folder was given
};

// A running server to measure.
struct TTarget {
  std::string Scenario;
  int Port = 0;
  std::string Folder;  // when set, the disk work of its rounds is counted
};

int g_failures = 0;

void Fail(const std::string& what) {
  ++g_failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

double Ms(double micros) { return micros / 1000; }

std::string FileSystemOf(const std::string& path) {
  struct statfs fs{};
  if (::statfs(path.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs (no real disk: syncs cost nothing)";
    case 0x794C7630: return "overlayfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(fs.f_type));
      return hex;
    }
  }
}

std::string MemTotal() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemTotal:", 0) == 0) return line.substr(9 + line.substr(9).find_first_not_of(' '));
  }
  return "unknown";
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

void PrintMachine(const TConfig& c) {
  utsname u{};
  ::uname(&u);
  std::printf("## Machine\n\n");
  std::printf("- CPUs (nproc): %ld, %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str());
  std::printf("- Memory: %s\n", MemTotal().c_str());
  std::printf("- Program folders in %s: %s\n", c.Dir.c_str(), FileSystemOf(c.Dir).c_str());
  std::printf("- Encoder state in %s: %s\n", c.EncoderDir.c_str(), FileSystemOf(c.EncoderDir).c_str());
  std::printf("- Kernel %s %s, SQLite %s, load average at start: ", u.sysname, u.release, sqlite3_libversion());
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("%.2f %.2f %.2f\n", load[0], load[1], load[2]);
  else std::printf("unknown\n");
  std::printf("- Mode: %s\n\n", c.Quick ? "quick (smoke counts; figures are not meaningful)" : "full");
  std::fflush(stdout);
}

// Raises the descriptor limit as far as allowed: hundreds of connections are
// open at once in the benchmark and, inherited, in the servers.
void RaiseFileLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

uint64_t CountLines(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return static_cast<uint64_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// A running program from a folder; stopped (SIGTERM) when destroyed.
class TRunningProgram {
 public:
  explicit TRunningProgram(const TProgramFolder& folder) : process_(folder.Start()), port_(folder.Options().Port) {
    if (!tools::WaitAccepting(port_, 10s, 200us)) throw std::runtime_error("the program did not start listening");
  }
  ~TRunningProgram() { process_->Stop(10s); }
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;

  int Port() const { return port_; }
  TChildProcess& Process() { return *process_; }

 private:
  std::unique_ptr<TChildProcess> process_;
  int port_;
};

TLoadResult Load(int port, int clients, uint64_t requests, double seconds, const TRequestMix& mix, uint64_t first,
                 int rooms, const std::string& what) {
  TLoadSettings s;
  s.Port = port;
  s.Clients = clients;
  s.MaxRequests = requests;
  s.MaxSeconds = seconds;
  s.Mix = mix;
  s.FirstIndex = first;
  s.Rooms = rooms;
  TLoadResult r = RunLoad(s);
  if (r.Errors > 0) Fail(what + ": " + std::to_string(r.Errors) + " failed exchanges, first: " + r.FirstError);
  if (r.Requests == 0) Fail(what + ": no request was answered");
  return r;
}

// The same requests to the floor and to each target, taking turns in rounds
// (each round starting with another of them) so that a busy moment of the
// machine falls on all alike. betweenRounds, when set, runs after each round.
std::vector<TRow> Compare(const TConfig& c, const std::vector<TTarget>& targets, int floorPort, int clients,
                          uint64_t requests, double seconds, const TRequestMix& mix, uint64_t first,
                          const std::function<void()>& betweenRounds = {}) {
  std::vector<TTarget> all{{"floor", floorPort}};
  all.insert(all.end(), targets.begin(), targets.end());
  std::vector<std::vector<TLoadResult>> runs(all.size());
  std::vector<std::optional<TDiskCounters>> disk(all.size());
  for (size_t i = 1; i < all.size(); ++i) {
    if (!all[i].Folder.empty() && ReadDiskCounters(all[i].Folder)) disk[i] = TDiskCounters{};
  }
  const uint64_t perRound = std::max<uint64_t>(1, requests / static_cast<uint64_t>(c.Rounds));
  for (int round = 0; round < c.Rounds; ++round) {
    const uint64_t start = first + static_cast<uint64_t>(round) * perRound;
    for (size_t k = 0; k < all.size(); ++k) {
      const size_t i = (k + static_cast<size_t>(round)) % all.size();
      const std::optional<TDiskCounters> before = disk[i] ? ReadDiskCounters(all[i].Folder) : std::nullopt;
      runs[i].push_back(Load(all[i].Port, clients, perRound, seconds / c.Rounds, mix, start, c.Rooms,
                             all[i].Scenario + ", " + std::to_string(clients) + " clients"));
      if (before) {
        if (const std::optional<TDiskCounters> after = ReadDiskCounters(all[i].Folder)) *disk[i] += *after - *before;
      }
    }
    if (betweenRounds) betweenRounds();
  }
  const TLoadResult floor = Merge(runs[0]);
  std::vector<TRow> rows;
  for (size_t i = 1; i < all.size(); ++i) {
    rows.push_back({all[i].Scenario, clients, Merge(runs[i]), floor, disk[i]});
    std::fprintf(stderr, "  %-40s %2d clients: server %8.1f/s p50 %8.3f ms, floor %8.1f/s p50 %7.3f ms\n",
                 all[i].Scenario.c_str(), clients, rows.back().Server.Throughput, Ms(rows.back().Server.P50),
                 floor.Throughput, Ms(floor.P50));
  }
  return rows;
}

struct TIdleFigures {
  long BaseKb = -1, LoadedKb = -1, Threads = -1;
  size_t Open = 0;
};

// Waits until the thread count has stayed the same for a while (threads of
// earlier connections have ended, new ones have started), at most 10 s.
void WaitThreadsSettled(const TChildProcess& process) {
  const auto deadline = TClock::now() + 10s;
  long last = -2;
  int same = 0;
  while (same < 10 && TClock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    const long now = process.Threads();
    same = now == last ? same + 1 : 0;
    last = now;
  }
}

TIdleFigures MeasureIdle(TChildProcess& process, int port, int count) {
  TIdleFigures f;
  WaitThreadsSettled(process);
  f.BaseKb = process.ResidentKb();
  const long baseThreads = process.Threads();
  const std::vector<tools::TPmsConnection> idle = OpenIdleConnections(port, count, 5000);
  f.Open = idle.size();
  WaitThreadsSettled(process);
  f.LoadedKb = process.ResidentKb();
  f.Threads = process.Threads();
  if (f.Open < static_cast<size_t>(count)) {
    Fail("only " + std::to_string(f.Open) + " of " + std::to_string(count) + " idle connections were made");
  }
  // Every connection is served by a thread of its own once accepted.
  if (f.Threads < baseThreads + count) {
    Fail("only " + std::to_string(f.Threads - baseThreads) + " of " + std::to_string(count) +
         " idle connections are being served");
  }
  return f;
}

// Encoder calls as the program makes them, in this process, on a state
// folder like the program's. Microseconds per NewKey and per ReadKeyCard.
void TimeEncoder(const std::string& folder, int count, std::vector<double>& newKey, std::vector<double>& readKey) {
  ::setenv("ENCODERSIM_DIR", folder.c_str(), 1);
  std::ofstream(folder + "EncoderSim.ini") << "[Encoder]\nCardPresent=1\nCardNo=1\nNextCardNo=1\n";
  if (StartSession(1, "C:\\Program Files\\ORVANE\\MHA V8.0", "Sys", 0) != 0) Fail("the encoder would not start");
  for (int i = 0; i < count; ++i) {
    int64_t cardNo = 0;
    const std::string room = std::to_string(i % 50);
    auto start = TClock::now();
    if (NewKey(0, room.c_str(), "", "", "200805011355200805031230", "张三", 0, 0, 1, &cardNo) != 0) {
      Fail("NewKey failed");
    }
    newKey.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
    char buffers[6][128];
    int32_t copy = 0, port = 0;
    start = TClock::now();
    if (ReadKeyCard(0, buffers[0], buffers[1], buffers[2], buffers[3], buffers[4], buffers[5], &cardNo, &copy,
                    &port) != 0) {
      Fail("ReadKeyCard failed");
    }
    readKey.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
  }
  EndSession();
  ::unsetenv("ENCODERSIM_DIR");
}

struct TStartFigures {
  std::vector<double> Micros;
};

// Starts and stops the program count times; microseconds from fork to the
// first accepted connection.
TStartFigures TimeStarts(const TProgramFolder& folder, int count) {
  TStartFigures f;
  for (int i = 0; i < count; ++i) {
    const auto start = TClock::now();
    const std::unique_ptr<TChildProcess> p = folder.Start();
    // Tried often: the start-up is timed by this.
    if (!tools::WaitAccepting(folder.Options().Port, 10s, 200us)) {
      Fail("the program did not start listening");
      return f;
    }
    f.Micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
    p->Stop(10s);
  }
  return f;
}

uint64_t CountRecords(const std::string& dbFile) {
  TSqliteFile db(dbFile);
  return std::stoull(db.QueryText("select count(*) from T_IssueCardRecord"));
}

std::string Goal(bool met) { return met ? "met" : "MISSED"; }

int Run(const TConfig& c) {
  RaiseFileLimit();
  PrintMachine(c);

  std::fprintf(stderr, "starting the floor server\n");
  TChildProcess floor(c.Bin + "orv_floor_server", {"0"}, {});
  const std::string listening = floor.WaitForLine("listening on", 5s);
  if (listening.empty()) throw std::runtime_error("the floor server did not start");
  const int floorPort = std::stoi(listening.substr(std::strlen("listening on ")));

  const TRequestMix readMix{1, 0, 0};
  const TRequestMix issueMix{0, 1, 0};
  std::vector<TRow> rows;
  auto add = [&rows](const std::vector<TRow>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return more;
  };
  auto warm = [&](int port, const TRequestMix& mix, uint64_t count, int clients, uint64_t first) {
    Load(floorPort, clients, count, 60, mix, first, c.Rooms, "warm-up (floor)");
    Load(port, clients, count, 60, mix, first, c.Rooms, "warm-up (server)");
  };

  // ReadCard: the encoder read and the log, nothing in the record store; the
  // program as built, and the same with smaller thread stacks.
  TIdleFigures idleServer, idleFloor;
  TRow read8, read64;
  {
    std::fprintf(stderr, "ReadCard, record switches off\n");
    TProgramOptions o;
    o.Port = FreeLoopbackPort();
    const TProgramFolder folder(c.Bin, c.Dir, c.EncoderDir, o);
    TRunningProgram program(folder);
    warm(program.Port(), readMix, 500, 8, 0);
    std::vector<TTarget> targets{{"ReadCard", program.Port()}};
    std::unique_ptr<TProgramFolder> smallFolder;
    std::unique_ptr<TRunningProgram> small;
    if (c.SmallStackKb > 0) {
      o.Port = FreeLoopbackPort();
      o.ThreadStackKb = c.SmallStackKb;
      smallFolder = std::make_unique<TProgramFolder>(c.Bin, c.Dir, c.EncoderDir, o);
      small = std::make_unique<TRunningProgram>(*smallFolder);
      warm(small->Port(), readMix, 500, 8, 0);
      targets.push_back({"ReadCard, " + std::to_string(c.SmallStackKb) + " KiB thread stacks", small->Port()});
    }
    for (const int clients : {1, 8, 64}) {
      const std::vector<TRow> r = add(Compare(c, targets, floorPort, clients, c.ReadCap, c.ReadSeconds, readMix, 0));
      if (clients == 8) read8 = r[0];
      if (clients == 64) read64 = r[0];
    }
    std::fprintf(stderr, "%d idle connections\n", c.Idle);
    idleServer = MeasureIdle(program.Process(), program.Port(), c.Idle);
    idleFloor = MeasureIdle(floor, floorPort, c.Idle);
  }

  // IssueCard with both record switches on: an empty store, and one with ten
  // years of records and a large log, measured side by side.
  // insertTxn: one record alone; txn: the card issue's own transaction (room and record).
  std::vector<double> insertTxn, txn, spacedTxn, newKey, readKey;
  std::optional<TDiskCounters> txnDisk;  // device work of the card-issue transactions alone
  std::string journalMode;
  TStartFigures starts, bigStarts;
  TRow emptyIssue1, emptyIssue8, bigIssue1, bigIssue8, emptyRead8, bigRead8;
  uint64_t recordsAfter = 0, logAfter = 0;
  {
    TProgramOptions o;
    o.UseNativeDoorlockDb = o.SaveDoorlockRecord = true;
    o.Port = FreeLoopbackPort();
    const TProgramFolder emptyFolder(c.Bin, c.Dir, c.EncoderDir, o);
    o.Port = FreeLoopbackPort();
    const TProgramFolder bigFolder(c.Bin, c.Dir, c.EncoderDir, o);
    o.Port = FreeLoopbackPort();
    const TProgramFolder heldFolder(c.Bin, c.Dir, c.EncoderDir, o);
    std::fprintf(stderr, "filling a store with %llu records and a %llu MiB log\n",
                 static_cast<unsigned long long>(c.Records), static_cast<unsigned long long>(c.LogBytes >> 20));
    {
      TSqliteFile db(bigFolder.DatabaseFile());
      db.Prefill(c.Records, 1000);
    }
    const std::string bigLog = bigFolder.TodayLogFile();
    { std::ofstream create(bigLog, std::ios::binary); }
    std::filesystem::resize_file(bigLog, c.LogBytes);  // sparse: no time spent writing it

    std::fprintf(stderr, "start-up, %d times each\n", c.Starts);
    starts = TimeStarts(emptyFolder, c.Starts);
    bigStarts = TimeStarts(bigFolder, c.Starts);

    TRunningProgram empty(emptyFolder);
    TRunningProgram big(bigFolder);
    TRunningProgram held(heldFolder);
    uint64_t sequence = 0;  // every IssueCard is a new registration
    // Every room gets its T_Room row first, as on any day after the first.
    warm(empty.Port(), issueMix, static_cast<uint64_t>(c.Rooms), 1, sequence);
    warm(big.Port(), issueMix, static_cast<uint64_t>(c.Rooms), 1, sequence);
    warm(held.Port(), issueMix, static_cast<uint64_t>(c.Rooms), 1, sequence);
    sequence += static_cast<uint64_t>(c.Rooms);
    // The third store cannot take writes while the benchmark holds its write
    // lock (as another program writing Client.mdb would): its records are held
    // back. The first card waits out the store's busy time-out and starts the
    // hold; every card measured after it goes straight behind the held ones.
    TSqliteFile heldLock(heldFolder.DatabaseFile());
    heldLock.Execute("begin immediate");
    Load(held.Port(), 1, 1, 60, issueMix, sequence++, c.Rooms, "starting the hold");
    {
      TSqliteFile served(emptyFolder.DatabaseFile());
      journalMode = served.QueryText("pragma journal_mode");
    }
    // One durable transaction and the encoder's own time, measured between
    // the rounds of the single-client issue figures on the same disk.
    TSqliteFile probe(emptyFolder.Path() + "TxnProbe.mdb");
    {
      std::ifstream schema(emptyFolder.Path() + "Client.sql");
      probe.Execute(std::string(std::istreambuf_iterator<char>(schema), {}));
    }
    probe.AddProbeRooms();
    const std::string encoder = MakeTempFolder(c.EncoderDir, "orv-bench-probe-");
    auto probes = [&] {
      const int n = std::max(1, c.Probes / c.Rounds);
      const std::vector<double> inserts = probe.TimeDurableInserts(n, journalMode);
      insertTxn.insert(insertTxn.end(), inserts.begin(), inserts.end());
      const std::optional<TDiskCounters> before = ReadDiskCounters(emptyFolder.Path());
      const std::vector<double> issues = probe.TimeDurableIssues(n, journalMode);
      const std::optional<TDiskCounters> after = ReadDiskCounters(emptyFolder.Path());
      if (before && after) {
        if (!txnDisk) txnDisk = TDiskCounters{};
        *txnDisk += *after - *before;
      }
      const std::vector<double> spaced = probe.TimeDurableIssues(n, journalMode, 1ms);
      spacedTxn.insert(spacedTxn.end(), spaced.begin(), spaced.end());
      txn.insert(txn.end(), issues.begin(), issues.end());
      TimeEncoder(encoder, n, newKey, readKey);
    };
    const std::vector<TTarget> targets{{"IssueCard, empty store", empty.Port(), emptyFolder.Path()},
                                       {"IssueCard, ten years of data", big.Port(), bigFolder.Path()},
                                       {"IssueCard, records held back", held.Port(), heldFolder.Path()}};
    for (const int clients : c.IssueClients) {
      const uint64_t n = static_cast<uint64_t>(std::max(c.IssuePerClient * clients, c.IssueMin));
      const std::vector<TRow> r = add(Compare(c, targets, floorPort, clients, n, 120, issueMix, sequence,
                                              clients == 1 ? std::function<void()>(probes) : nullptr));
      sequence += n;
      if (clients == 1) emptyIssue1 = r[0], bigIssue1 = r[1];
      if (clients == 8) emptyIssue8 = r[0], bigIssue8 = r[1];
    }
    std::error_code ignored;
    std::filesystem::remove_all(encoder, ignored);
    // Held back they must have been, or the row measured the ordinary store.
    if (CountLines(heldFolder.DatabaseFile() + "-held") < sequence - static_cast<uint64_t>(c.Rooms)) {
      Fail("the records of the locked store were not held back in " + heldFolder.DatabaseFile() + "-held");
    }

    const std::vector<TRow> r = add(Compare(c,
                                            {{"ReadCard, empty store and log", empty.Port()},
                                             {"ReadCard, ten years of data", big.Port()}},
                                            floorPort, 8, c.ReadCap, c.ReadSeconds, readMix, 0));
    emptyRead8 = r[0];
    bigRead8 = r[1];
    recordsAfter = CountRecords(bigFolder.DatabaseFile());
    logAfter = std::filesystem::file_size(bigLog);
    if (recordsAfter <= c.Records) Fail("no issue record was added to the pre-filled database");
    if (logAfter <= c.LogBytes) Fail("the program did not append to the pre-grown log");
  }

  // The table.
  std::printf("## Figures\n\n");
  std::printf("Latencies are from connect to the answer's zero byte, in ms. Ratios are server / floor.\n\n");
  std::printf("| Scenario | Clients | Server req/s | Floor req/s | Throughput ratio | Server p50 / p99 / max "
              "| Floor p50 / p99 / max | p99 ratio |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const TRow& r : rows) {
    std::printf("| %s | %d | %.0f | %.0f | %.2f | %.3f / %.3f / %.3f | %.3f / %.3f / %.3f | %.2f |\n",
                r.Scenario.c_str(), r.Clients, r.Server.Throughput, r.Floor.Throughput,
                r.Floor.Throughput > 0 ? r.Server.Throughput / r.Floor.Throughput : 0, Ms(r.Server.P50),
                Ms(r.Server.P99), Ms(r.Server.Max), Ms(r.Floor.P50), Ms(r.Floor.P99), Ms(r.Floor.Max),
                r.Floor.P99 > 0 ? r.Server.P99 / r.Floor.P99 : 0);
  }
  // Counted by the kernel for the whole device, so anything else writing to
  // it at the same time is counted too.
  auto diskRow = [](const std::string& what, const TDiskCounters& d, size_t count) {
    const double n = static_cast<double>(std::max<size_t>(count, 1));
    std::printf("| %s | %.2f | %.1f | %.2f |\n", what.c_str(), static_cast<double>(d.Writes) / n,
                static_cast<double>(d.SectorsWritten) / 2 / n, static_cast<double>(d.Flushes) / n);
  };
  bool diskHeader = false;
  for (const TRow& r : rows) {
    if (!r.Disk) continue;
    if (!diskHeader) {
      std::printf("\n| Disk work per request, device under the program folder | writes | KiB written | "
                  "cache flushes |\n|---|---:|---:|---:|\n");
      diskHeader = true;
    }
    diskRow(r.Scenario + ", " + std::to_string(r.Clients) + (r.Clients == 1 ? " client" : " clients"), *r.Disk,
            r.Server.Requests);
  }
  if (diskHeader && txnDisk) diskRow("one durable card-issue transaction alone", *txnDisk, txn.size());

  const double txnP50 = Percentile(txn, 0.5), newKeyP50 = Percentile(newKey, 0.5);
  std::printf("\n| Measured alone | p50 | p99 | max |\n|---|---:|---:|---:|\n");
  std::printf("| one durable insert transaction (journal_mode=%s, synchronous=FULL) | %.3f ms | %.3f ms | %.3f ms |\n",
              journalMode.c_str(), Ms(Percentile(insertTxn, 0.5)), Ms(Percentile(insertTxn, 0.99)),
              Ms(Percentile(insertTxn, 1)));
  std::printf("| one durable card-issue transaction: room update and record insert (journal_mode=%s, "
              "synchronous=FULL) | %.3f ms | %.3f ms | %.3f ms |\n",
              journalMode.c_str(), Ms(txnP50), Ms(Percentile(txn, 0.99)), Ms(Percentile(txn, 1)));
  std::printf("| the same, each after 1 ms idle | %.3f ms | %.3f ms | %.3f ms |\n", Ms(Percentile(spacedTxn, 0.5)),
              Ms(Percentile(spacedTxn, 0.99)), Ms(Percentile(spacedTxn, 1)));
  std::printf("| encoder NewKey (simulator) | %.3f ms | %.3f ms | %.3f ms |\n", Ms(newKeyP50),
              Ms(Percentile(newKey, 0.99)), Ms(Percentile(newKey, 1)));
  std::printf("| encoder ReadKeyCard (simulator) | %.3f ms | %.3f ms | %.3f ms |\n", Ms(Percentile(readKey, 0.5)),
              Ms(Percentile(readKey, 0.99)), Ms(Percentile(readKey, 1)));
  std::printf("| start-up to listening, empty store | %.1f ms | | %.1f ms |\n", Ms(Percentile(starts.Micros, 0.5)),
              Ms(Percentile(starts.Micros, 1)));
  std::printf("| start-up to listening, ten years of data | %.1f ms | | %.1f ms |\n",
              Ms(Percentile(bigStarts.Micros, 0.5)), Ms(Percentile(bigStarts.Micros, 1)));
  std::printf("\n| Resident memory | idle | with %d idle connections | threads |\n|---|---:|---:|---:|\n", c.Idle);
  std::printf("| server | %.1f MiB | %.1f MiB | %ld |\n", idleServer.BaseKb / 1024.0, idleServer.LoadedKb / 1024.0,
              idleServer.Threads);
  std::printf("| floor | %.1f MiB | %.1f MiB | %ld |\n", idleFloor.BaseKb / 1024.0, idleFloor.LoadedKb / 1024.0,
              idleFloor.Threads);
  std::printf("\nTen years of data: %llu issue records after the run, log %.1f MiB.\n",
              static_cast<unsigned long long>(recordsAfter), static_cast<double>(logAfter) / (1 << 20));

  // The goals. The card issue's latency is shown, not judged: a card issue
  // waits for its durable commit, and its goal is that commit's disk work.
  const double issueBudget = emptyIssue1.Floor.P50 + txnP50 + newKeyP50;
  if (emptyIssue1.Server.Requests > 0) {
    std::printf("\nIssueCard p50 (1 client) %.3f ms; floor p50 %.3f + one durable card-issue transaction %.3f + "
                "encoder NewKey %.3f = %.3f ms (shown, not a goal).\n",
                Ms(emptyIssue1.Server.P50), Ms(emptyIssue1.Floor.P50), Ms(txnP50), Ms(newKeyP50), Ms(issueBudget));
  }
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  TGoalFigures f;
  f.Read8ThroughputRatio = ratio(read8.Server.Throughput, read8.Floor.Throughput);
  f.Read64P99Ratio = ratio(read64.Server.P99, read64.Floor.P99);
  for (const TRow& r : rows) {
    if (r.Scenario.rfind("IssueCard", 0) != 0) continue;
    std::optional<double> flushes;
    if (r.Disk && r.Server.Requests > 0) flushes = static_cast<double>(r.Disk->Flushes) / r.Server.Requests;
    f.Issues.push_back({r.Scenario, r.Clients, flushes});
  }
  f.IssueClients = {1, 8, 64};
  f.BigIssue1LatencyRatio = ratio(bigIssue1.Server.P50, emptyIssue1.Server.P50);
  f.BigIssue8CostRatio = ratio(emptyIssue8.Server.Throughput, bigIssue8.Server.Throughput);
  f.BigRead8CostRatio = ratio(emptyRead8.Server.Throughput, bigRead8.Server.Throughput);
  f.StartMs = Ms(Percentile(starts.Micros, 0.5));
  f.IdleMiB = idleServer.LoadedKb / 1024.0;
  f.IdleConnections = static_cast<int>(idleServer.Open);
  bool all = true;
  std::printf("\n## Goals\n\n");
  for (const TGoalResult& g : JudgeGoals(f)) {
    all = all && g.Met;
    std::printf("- %s: %s\n", Goal(g.Met).c_str(), g.Text.c_str());
  }
  std::fflush(stdout);
  if (g_failures > 0) return 1;
  return c.CheckGoals && !all ? 3 : 0;
}

}  // namespace
}  // namespace orv::bench

int main(int argc, char** argv) {
  orv::bench::TConfig c;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      c.Quick = true;
      c.Rounds = 1;
      c.ReadSeconds = 0.2;
      c.ReadCap = 200;
      c.IssuePerClient = 2;
      c.IssueMin = 10;
      c.IssueClients = {1, 8};
      c.Rooms = 10;
      c.Records = 5000;
      c.LogBytes = 16ull << 20;
      c.Idle = 50;
      c.Starts = 2;
      c.Probes = 10;
      c.SmallStackKb = 0;
    } else if (arg == "--issue-clients" && i + 1 < argc) {
      c.IssueClients.clear();
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 1000) {
          std::fprintf(stderr, "--issue-clients takes a list like 1,8,64\n");
          return 2;
        }
        c.IssueClients.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (arg == "--check-goals") {
      c.CheckGoals = true;
    } else if ((arg == "--dir" || arg == "--encoder-dir" || arg == "--bin") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--bin" && value.back() != '/') value += '/';
      (arg == "--dir" ? c.Dir : arg == "--bin" ? c.Bin : c.EncoderDir) = value;
    } else {
      std::fprintf(stderr,
                   "Usage: orv_bench [--quick] [--check-goals] [--dir FOLDER] [--encoder-dir FOLDER] [--bin FOLDER]\n"
                   "                 [--issue-clients 1,8,64]\n");
      return 2;
    }
  }
  std::error_code ignored;
  if (!std::filesystem::is_directory(c.EncoderDir, ignored)) c.EncoderDir = c.Dir;
  try {
    return orv::bench::Run(c);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}
