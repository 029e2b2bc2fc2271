/*
 * Reads the kernel's block-device counters for the device holding a folder. ReadDiskCounters turns
 * the folder's st_dev into /sys/dev/block/MAJOR:MINOR/stat and passes its single line to
 * ParseDiskStat, which picks three fields by position.
 */
#include "DiskCountersUnit.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace orv::bench {

std::optional<TDiskCounters> ParseDiskStat(const std::string& line) {
  std::istringstream in(line);
  std::vector<uint64_t> fields;
  for (uint64_t v = 0; in >> v;) fields.push_back(v);
  // reads (4 fields), writes (4), in flight, io ticks, queue time, discards (4), flushes (2)
  if (fields.size() < 17) return std::nullopt;
  // Zero-based positions: 4 is writes completed, 6 is sectors written and 15 is flushes completed,
  // which needs at least 17 fields.
  return TDiskCounters{fields[4], fields[6], fields[15]};
}

std::optional<TDiskCounters> ReadDiskCounters(const std::string& folder) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  std::ifstream file("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
                     "/stat");
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return ParseDiskStat(line);
}

}  // namespace orv::bench
