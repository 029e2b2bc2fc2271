/*
 * Feed runs a byte-at-a-time state machine that keeps its state across reads. STX opens a record
 * and reports an open one as Unfinished. ETX inside a record closes it as a Record. Any other byte
 * is added to the record, or, outside a record, to the stray text, as is an ETX that comes outside
 * a record.
 */
#include "fias/FiasFramerUnit.h"

namespace orv::fias {

namespace {
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
}  // namespace

void TFiasFramer::Feed(std::string_view bytes, std::vector<TPiece>& out) {
  auto flushStray = [&] {
    if (strayCount_ == 0) return;
    out.push_back({TPiece::TKind::Stray, std::move(stray_)});
    stray_.clear();
    strayCount_ = 0;
  };
  for (const char c : bytes) {
    if (c == kStx) {
      flushStray();
      // A record already reported TooLong is not reported again as Unfinished.
      if (inRecord_ && !dropping_) out.push_back({TPiece::TKind::Unfinished, std::move(record_)});
      record_.clear();
      inRecord_ = true;
      dropping_ = false;
    } else if (c == kEtx && inRecord_) {
      if (!dropping_) out.push_back({TPiece::TKind::Record, std::move(record_)});
      record_.clear();
      inRecord_ = false;
      dropping_ = false;
    } else if (inRecord_) {
      if (dropping_) continue;
      // At the limit only the first kShownBytes are kept and reported as TooLong, and dropping_
      // ignores the rest up to ETX or the next STX; with maxRecord 8192 the 8193rd byte triggers
      // it.
      if (record_.size() >= maxRecord_) {
        record_.resize(kShownBytes);
        out.push_back({TPiece::TKind::TooLong, std::move(record_)});
        record_.clear();
        dropping_ = true;
        continue;
      }
      record_ += c;
    } else {
      if (stray_.size() < kShownBytes) stray_ += c;
      ++strayCount_;
    }
  }
  flushStray();
}

void TFiasFramer::Reset() {
  inRecord_ = false;
  dropping_ = false;
  record_.clear();
  stray_.clear();
  strayCount_ = 0;
}

}  // namespace orv::fias
