/*
 * Plays the PMS end of a link over one accepted TCP connection. ReadOnce feeds received bytes
 * through the framer, parses whole records and hands each to Take. Take adds it to received_ and
 * the callback, lets LA records drive the link start and link tests, and queues every other record
 * in pending_ for WaitFor. WaitForLink and Pump send LS to each new connection and keep reading
 * until their deadline. Drop clears the connection, the framer and the three link flags together,
 * so the next connection starts with none of the old state.
 */
#include "FiasPmsUnit.h"

#include <cerrno>

#include "fias/FiasKeyMappingUnit.h"
#include "platform/DateTime.h"

namespace orv::tools {

using fias::TFiasRecord;

namespace {

// Each LS and LA this side sends carries the current date and time as its DA and TI fields.
TFiasRecord Stamped(const char* type) {
  TFiasRecord r(type);
  const TDateTime now = Now();
  r.Add("DA", fias::FiasDate(now)).Add("TI", fias::FiasTime(now));
  return r;
}

}  // namespace

TFiasPms::TFiasPms(int port) : listener_(TSocket::ListenTcp4(port)) {}

// Only a closed listener is reopened, so calling this while listening keeps the current port.
void TFiasPms::Listen(int port) {
  if (!listener_.Valid()) listener_ = TSocket::ListenTcp4(port);
}

void TFiasPms::StopListening() {
  listener_.Close();
  Drop();
}

void TFiasPms::Drop() {
  connection_.Close();
  // Without the reset, a partial frame from the old connection would be joined to the first bytes
  // of the next one.
  framer_.Reset();
  linkActive_ = false;
  awaitingLinkAlive_ = false;
  awaitingTestAnswer_ = false;
}

// Accepts every connection queued on the listener and keeps the last, waiting until the deadline
// only while none has been taken in this call. With two connections queued, the first is taken,
// then closed by Drop when the second comes, and the next Accept's EAGAIN returns true. An error
// other than EAGAIN ends the loop with whatever was accepted.
bool TFiasPms::AcceptNewest(TClock::time_point deadline) {
  if (!listener_.Valid()) return false;
  bool accepted = false;
  for (;;) {
    uint32_t peer = 0;
    int error = 0;
    TSocket s = listener_.Accept(peer, error);
    if (!s.Valid()) {
      if (accepted || error != EAGAIN) return accepted;
      if (listener_.WaitReadable(deadline) != TSocket::TWait::Readable) return false;
      continue;
    }
    // The newest connection wins, as with a PMS.
    Drop();
    connection_ = std::move(s);
    accepted = true;
  }
}

bool TFiasPms::AcceptSilently(std::chrono::milliseconds timeout) {
  return connection_.Valid() || AcceptNewest(TClock::now() + timeout);
}

bool TFiasPms::Send(const TFiasRecord& record) {
  if (record.Type == "LA") awaitingTestAnswer_ = true;  // we test the link: its LA answers it
  return SendRaw(fias::FrameRecord(record));
}

// This bypasses Send's LA bookkeeping, so Take's own LA replies are not taken for link tests.
bool TFiasPms::SendRaw(std::string_view bytes) { return connection_.Valid() && connection_.SendAll(bytes); }

void TFiasPms::Take(const TFiasRecord& record) {
  received_.push_back(record);
  if (onRecord_) onRecord_(record);
  if (record.Type == "LD") ++linkStarts_;
  if (record.Type == "LA") {
    if (awaitingTestAnswer_) {
      awaitingTestAnswer_ = false;  // the answer to our own test: not answered again
      return;
    }
    // The key system's LA ends its link start; later ones test the link.
    SendRaw(fias::FrameRecord(Stamped("LA")));
    // The LC goes out only at the end of a link start and only with a time-out set:
    // SetKeyTimeout(30) sends A0 "60;30".
    if (awaitingLinkAlive_ && keyTimeout_) {
      TFiasRecord config("LC");
      config.Add("A0", "60;" + std::to_string(*keyTimeout_));
      SendRaw(fias::FrameRecord(config));
    }
    // Only the LA ending a link start makes the link active; a later LA is a link test, answered
    // above and nothing more.
    if (awaitingLinkAlive_) linkActive_ = true;
    awaitingLinkAlive_ = false;
    return;
  }
  pending_.push_back(record);
}

bool TFiasPms::ReadOnce(TClock::time_point deadline) {
  if (!connection_.Valid()) return false;
  if (connection_.WaitReadable(deadline) != TSocket::TWait::Readable) return false;
  char buffer[4096];
  const ssize_t n = connection_.Receive(buffer, sizeof buffer);
  // Zero bytes means the peer closed, and a negative count means the read failed; both drop the
  // connection.
  if (n <= 0) {
    Drop();
    return false;
  }
  std::vector<fias::TFiasFramer::TPiece> pieces;
  framer_.Feed(std::string_view(buffer, static_cast<size_t>(n)), pieces);
  for (const auto& piece : pieces) {
    if (piece.Kind != fias::TFiasFramer::TPiece::TKind::Record) continue;
    std::vector<std::string> warnings;
    // A record that fails to parse is skipped, and its warnings are discarded.
    if (auto record = TFiasRecord::Parse(piece.Bytes, warnings)) Take(*record);
  }
  return true;
}

bool TFiasPms::WaitForLink(std::chrono::milliseconds timeout) {
  const auto deadline = TClock::now() + timeout;
  if (!connection_.Valid() && !AcceptNewest(deadline)) return false;
  // The flags are reset before LS goes out, so an LA already queued from before cannot mark this
  // link start as done.
  linkActive_ = false;
  awaitingLinkAlive_ = true;
  Send(Stamped("LS"));
  while (!linkActive_ && TClock::now() < deadline) {
    if (!connection_.Valid()) {
      // The key system came again: start over on its newest connection.
      if (!AcceptNewest(deadline)) return false;
      awaitingLinkAlive_ = true;
      Send(Stamped("LS"));
      continue;
    }
    ReadOnce(deadline);
  }
  return linkActive_;
}

std::optional<TFiasRecord> TFiasPms::WaitFor(std::string_view type, std::chrono::milliseconds timeout) {
  const auto deadline = TClock::now() + timeout;
  for (;;) {
    // Records already queued are searched first, in arrival order; records of other types stay
    // queued for later calls.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->Type == type) {
        TFiasRecord found = std::move(*it);
        pending_.erase(it);
        return found;
      }
    }
    if (!connection_.Valid() || TClock::now() >= deadline) return std::nullopt;
    ReadOnce(deadline);
  }
}

void TFiasPms::Pump(std::chrono::milliseconds time) {
  const auto deadline = TClock::now() + time;
  while (TClock::now() < deadline) {
    if (!connection_.Valid()) {
      if (!AcceptNewest(deadline)) return;
      // The key system came again: it gets its link start as at first.
      awaitingLinkAlive_ = true;
      Send(Stamped("LS"));
      continue;
    }
    ReadOnce(deadline);
  }
}

}  // namespace orv::tools
