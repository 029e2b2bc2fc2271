// What the block device under a folder has done, from the kernel's own
// counters: how many writes and cache flushes a request costs is a figure a
// noisy machine cannot blur, where its latency is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv::bench {

struct TDiskCounters {
  uint64_t Writes = 0;        // write requests completed
  uint64_t SectorsWritten = 0;  // 512-byte sectors
  uint64_t Flushes = 0;       // cache flushes completed (what a sync waits for)

  TDiskCounters operator-(const TDiskCounters& earlier) const {
    return {Writes - earlier.Writes, SectorsWritten - earlier.SectorsWritten, Flushes - earlier.Flushes};
  }
  TDiskCounters& operator+=(const TDiskCounters& more) {
    Writes += more.Writes;
    SectorsWritten += more.SectorsWritten;
    Flushes += more.Flushes;
    return *this;
  }
};

// Parses a block device's stat line (the format of /sys/block/*/stat); none
// when it is cut short, as it is on kernels that count no flushes.
std::optional<TDiskCounters> ParseDiskStat(const std::string& line);

// The counters of the device the folder lies on; none when it has no block
// device (tmpfs, overlay) or the kernel does not say.
std::optional<TDiskCounters> ReadDiskCounters(const std::string& folder);

}  // namespace orv::bench
