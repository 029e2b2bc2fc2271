// Cuts the byte stream of a FIAS link into records: each travels between
// STX (0x02) and ETX (0x03), several may come in one read and one may be
// split over several. Bytes outside a frame and records too long to be real
// are handed out as such, for the log, and never stop the stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::fias {

class TFiasFramer {
 public:
  struct TPiece {
    enum class TKind {
      Record,      // Bytes: a record's text, without STX and ETX
      Stray,       // Bytes: what came outside any frame (at most kShownBytes of it)
      TooLong,     // a record beyond the limit; Bytes: its beginning. The rest up to its ETX is dropped
      Unfinished,  // Bytes: a record that a new STX cut off before its ETX
    };
    TKind Kind = TKind::Record;
    std::string Bytes;
  };

  static constexpr size_t kShownBytes = 200;

  // maxRecord: the longest record text taken (the protocol's longest
  // records are well below 2 KiB).
  explicit TFiasFramer(size_t maxRecord = 8192) : maxRecord_(maxRecord) {}

  // Takes the bytes of one read and appends what they complete to out.
  // Stray bytes are handed out at the end of each read, so a PMS that sends
  // without framing shows up in the log at once.
  void Feed(std::string_view bytes, std::vector<TPiece>& out);
  // Forgets a record begun (a new connection starts clean).
  void Reset();

 private:
  size_t maxRecord_;
  bool inRecord_ = false;
  bool dropping_ = false;  // in a record already reported TooLong
  std::string record_;
  std::string stray_;
  size_t strayCount_ = 0;
};

}  // namespace orv::fias
