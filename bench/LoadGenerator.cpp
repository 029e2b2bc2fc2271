// orv_loadgen: drives a door-lock server on 127.0.0.1 and prints one line of
// figures. Example:
//   orv_loadgen --port 8886 --clients 8 --requests 20000 --seconds 10 --mix read=1
// Exit status 1 when any exchange failed, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "LoadGeneratorUnit.h"

int main(int argc, char** argv) {
  orv::bench::TLoadSettings s;
  try {
    // Options come in pairs: each one takes the next argument as its value, so an option at the
    // end without a value is an error.
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (i + 1 >= argc) throw std::invalid_argument("missing value after " + arg);
      const std::string value = argv[++i];
      // The std::sto* calls throw invalid_argument or out_of_range on bad numbers; the catch below
      // turns either into the usage text and status 2.
      if (arg == "--port") s.Port = std::stoi(value);
      else if (arg == "--clients") s.Clients = std::stoi(value);
      else if (arg == "--requests") s.MaxRequests = std::stoull(value);
      else if (arg == "--seconds") s.MaxSeconds = std::stod(value);
      else if (arg == "--mix") s.Mix = orv::bench::ParseMix(value);
      else if (arg == "--rooms") s.Rooms = std::stoi(value);
      else if (arg == "--expect") s.Expect = value;
      else throw std::invalid_argument("unknown option " + arg);
    }
    // ParseMix has already refused a mix with no kind, so after this check RunLoad's own argument
    // check cannot throw.
    if (s.Port <= 0 || s.Clients < 1) throw std::invalid_argument("--port and --clients must be positive");
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "%s\nUsage: orv_loadgen --port N [--clients N] [--requests N] [--seconds S]\n"
                 "                   [--mix read=W,issue=W,copy=W] [--rooms N] [--expect TEXT]\n",
                 e.what());
    return 2;
  }
  const orv::bench::TLoadResult r = orv::bench::RunLoad(s);
  // Latencies are kept in microseconds, hence the division by 1000 for the millisecond fields.
  std::printf("requests=%llu errors=%llu seconds=%.3f throughput=%.1f/s p50=%.3fms p99=%.3fms max=%.3fms\n",
              static_cast<unsigned long long>(r.Requests), static_cast<unsigned long long>(r.Errors), r.Seconds,
              r.Throughput, r.P50 / 1000, r.P99 / 1000, r.Max / 1000);
  if (r.Errors > 0) std::printf("first error: %s\n", r.FirstError.c_str());
  // Status 1 when any exchange failed, even if others succeeded.
  return r.Errors > 0 ? 1 : 0;
}
