// orv_fias_bench: the FIAS link against its goals, in one run, beside the same
// requests sent to the interfaces directly:
//  - 4 encoders taking 1 s a card: 4 KR for 4 KC at once, all answered
//    within 1.5 s; 4 for one KC answered in order, about 1 s apart;
//  - the link's own cost: KR->KA p50 at most 5 ms above the interface's
//    IssueCard p50, encoders without delay;
//  - the PMS's interface restarted: the link active again within 5 s.
// Prints a Markdown table (docs/PERFORMANCE.md) and exits 1 when a goal is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FiasRigUnit.h"
#include "PmsClientUnit.h"
#include "PmsRequestUnit.h"
#include "fias/FiasRecordUnit.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using orv::fias::TFiasRecord;

// Converts a steady-clock duration to fractional milliseconds for timing and printing.
double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes v by value, so sorting leaves the caller's samples untouched. The index is floor(p·n),
// clamped to the last element: 300 samples give index 150 at p50 and 270 at p90, and 20 samples
// give 10 and 18.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The reservation number goes into G#. The in-order test later compares each KA's G# with the
// number sent.
TFiasRecord KeyRequest(int kc, int reservation) {
  std::vector<std::string> unused;
  return *TFiasRecord::Parse("KR|KC" + std::to_string(kc) + "|KTN|RN101|WS1|G#" + std::to_string(reservation) +
                                 "|GNBench|GD301231|",
                             unused);
}

// The same card issued straight to an interface, used as the baseline beside the link.
std::string DirectRequest() {
  orv::tools::TIssueCard card;
  card.RegisterId = "1";
  card.RoomBuildingCode = "00";
  card.RoomFloorCode = "01";
  card.RoomNo = "01";
  card.GuestName = "Bench";
  card.CheckIn = "2026-12-13 10:00:00";
  card.CheckOut = "2030-12-31 12:00:00";
  return orv::tools::BuildIssueCard(card);
}

// True only for an answered exchange whose result code is 200. The concurrency blocks ignore the
// result and only time the calls.
bool DirectOk(int port, const std::string& request) {
  orv::tools::TExchangeSettings s;
  s.Port = port;
  const auto e = orv::tools::ExchangeRequest(s, request);
  return e.Status == orv::tools::TExchange::TStatus::Answered && orv::tools::FindResultCode(e.Answer) == "200";
}

// One row of the printed table. Met also decides the exit code.
struct TRow {
  std::string What, Direct, Link, Goal;
  bool Met;
};

}  // namespace

int main(int argc, char** argv) {
  // Recognised only as the first argument. It cuts the cost loop to 20 pairs and the restart loop
  // to one drop.
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int costCount = quick ? 20 : 300;
  std::vector<TRow> rows;
  orv::bench::TFiasRigOptions options;
  options.BinFolder = std::string(ORV_BIN_DIR) + "/";
  options.Encoders = 4;
  options.DelayMs = 1000;
  orv::bench::TFiasRig rig(options);
  if (!rig.StartLink()) {
    std::fprintf(stderr, "the link did not start\n");
    return 1;
  }
  auto& pms = rig.Pms();
  const std::string direct = DirectRequest();

  // 4 KR for 4 KC at once.
  {
    auto start = TClock::now();
    std::vector<std::thread> threads;
    // One thread per interface. With 1 s a card, four parallel cards ideally finish in about 1 s
    // in total.
    for (int kc = 1; kc <= 4; ++kc) threads.emplace_back([&, kc] { DirectOk(rig.InterfacePort(kc), direct); });
    for (auto& t : threads) t.join();
    const double directMs = Ms(TClock::now() - start);
    start = TClock::now();
    // All four are sent before any wait, and answers are counted in whatever order they arrive.
    for (int kc = 1; kc <= 4; ++kc) pms.Send(KeyRequest(kc, kc));
    int ok = 0;
    for (int i = 0; i < 4; ++i)
      if (auto a = pms.WaitFor("KA", 10s); a && a->Value("AS") == "OK") ++ok;
    const double linkMs = Ms(TClock::now() - start);
    char d[64], l[64];
    std::snprintf(d, sizeof d, "%.0f ms", directMs);
    std::snprintf(l, sizeof l, "%.0f ms (%d of 4 OK)", linkMs, ok);
    std::fprintf(stderr, "4 encoders at once: done\n");
    rows.push_back({"4 KR, 4 encoders at once (1 s a card): last answer", d, l, "≤ 1500 ms", ok == 4 && linkMs <= 1500});
  }
  // 4 KR for one KC.
  {
    auto start = TClock::now();
    std::vector<std::thread> threads;
    // Four simultaneous requests to the same interface show how one encoder serialises cards when
    // no link is involved.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { DirectOk(rig.InterfacePort(1), direct); });
    for (auto& t : threads) t.join();
    const double directMs = Ms(TClock::now() - start);
    start = TClock::now();
    for (int i = 1; i <= 4; ++i) pms.Send(KeyRequest(1, 10 + i));
    std::vector<double> at;
    bool inOrder = true;
    for (int i = 1; i <= 4; ++i) {
      const auto a = pms.WaitFor("KA", 10s);
      at.push_back(Ms(TClock::now() - start));
      // The i-th answer must carry G# 10+i and AS OK. Any reordering, missing answer or refusal
      // marks the row as not in order.
      if (!a || a->Value("G#") != std::to_string(10 + i) || a->Value("AS") != "OK") inOrder = false;
    }
    // Gaps come from consecutive arrival times. For example, arrivals at 1010, 2020, 3040 and 4050
    // ms give gaps of 1010–1020 ms, within the 900–1300 ms goal.
    double minGap = 1e9, maxGap = 0;
    for (size_t i = 1; i < at.size(); ++i) {
      minGap = std::min(minGap, at[i] - at[i - 1]);
      maxGap = std::max(maxGap, at[i] - at[i - 1]);
    }
    char d[64], l[128];
    std::snprintf(d, sizeof d, "all 4 in %.0f ms", directMs);
    std::snprintf(l, sizeof l, "%s; at %.0f/%.0f/%.0f/%.0f ms, gaps %.0f–%.0f ms", inOrder ? "in order" : "NOT in order",
                  at[0], at[1], at[2], at[3], minGap, maxGap);
    std::fprintf(stderr, "one encoder: done\n");
    rows.push_back({"4 KR, one encoder (1 s a card)", d, l, "in order, about 1 s apart",
                    inOrder && minGap >= 900 && maxGap <= 1300});
  }
  // The link's own cost, encoders without delay.
  {
    // Encoder 1's delay is set to zero, so both timings measure only protocol and process
    // overhead.
    rig.SetEncoder(1, 0);
    std::vector<double> directTimes, linkTimes;
    // Untimed warm-up calls: 35 for 300 pairs, 7 in quick mode.
    for (int i = 0; i < costCount / 10 + 5; ++i) DirectOk(rig.InterfacePort(1), direct);  // warm both paths
    for (int i = 0; i < costCount; ++i) {
      // Interleaved, so that both see the same machine.
      auto start = TClock::now();
      DirectOk(rig.InterfacePort(1), direct);
      directTimes.push_back(Ms(TClock::now() - start));
      start = TClock::now();
      pms.Send(KeyRequest(1, 1000 + i));
      const auto a = pms.WaitFor("KA", 10s);
      if (a && a->Value("AS") == "OK") linkTimes.push_back(Ms(TClock::now() - start));
      if ((i + 1) % 50 == 0) std::fprintf(stderr, "link cost: %d of %d\n", i + 1, costCount);
    }
    const double dp50 = Percentile(directTimes, 0.5), lp50 = Percentile(linkTimes, 0.5);
    char d[96], l[128];
    std::snprintf(d, sizeof d, "p50 %.2f ms, p90 %.2f ms", dp50, Percentile(directTimes, 0.9));
    std::snprintf(l, sizeof l, "p50 %.2f ms, p90 %.2f ms (+%.2f ms at p50; %zu of %d OK)", lp50,
                  Percentile(linkTimes, 0.9), lp50 - dp50, linkTimes.size(), costCount);
    rows.push_back({"KR→KA against IssueCard, no encoder delay (" + std::to_string(costCount) + " each)", d, l,
                    "p50 ≤ direct + 5 ms", static_cast<int>(linkTimes.size()) == costCount && lp50 - dp50 <= 5});
  }
  // The PMS's interface restarted: dropped, then LS on the new connection.
  {
    double worst = 0;
    bool all = true;
    for (int i = 0; i < (quick ? 1 : 5); ++i) {
      // Each drop is timed until WaitForLink returns. A failed wait still counts its time toward
      // worst.
      pms.Drop();
      const auto start = TClock::now();
      // WaitForLink is written before && so it runs on every pass even after an earlier failure.
      all = pms.WaitForLink(10s) && all;
      worst = std::max(worst, Ms(TClock::now() - start));
    }
    char l[64];
    std::snprintf(l, sizeof l, "%.0f ms (worst of %d)", worst, quick ? 1 : 5);
    rows.push_back({"PMS interface restarted: link active again", "—", l, "≤ 5000 ms", all && worst <= 5000});
  }
  // The link is stopped before printing, so the table reflects only the measurements above.
  rig.StopLink();

  bool met = true;
  // The table goes to stdout and progress messages go to stderr, so stdout alone is the Markdown.
  std::printf("| measurement | interfaces directly | through the link | goal | met |\n|---|---|---|---|---|\n");
  for (const TRow& r : rows) {
    std::printf("| %s | %s | %s | %s | %s |\n", r.What.c_str(), r.Direct.c_str(), r.Link.c_str(), r.Goal.c_str(),
                r.Met ? "yes" : "NO");
    met = met && r.Met;
  }
  // Exits 1 if any row missed its goal.
  return met ? 0 : 1;
}
