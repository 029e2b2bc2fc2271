// Who may take one of the listener's places: the caps per address, per
// network and in all, and the places kept for the PMS. Counts only; the
// listener guards it with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "net/RefusalLogUnit.h"

namespace orv {

// One entry of AllowedClients: an address matches when it equals Network in
// the bits of Mask (host byte order; a single address has the full mask).
struct TAddressRange {
  uint32_t Network = 0;
  uint32_t Mask = 0;
};

struct TPlaceLimits {
  int MaxConnections = 256;           // connections at once, answered or not; below 1: no limit
  int MaxConnectionsPerClient = 16;   // requests not yet answered from one IPv4 address; below 1: no limit
  int MaxConnectionsPerNetwork = 64;  // the same from one IPv4 /24; below 1: no limit
  std::vector<TAddressRange> Allowed;  // AllowedClients
};

// A connection counts against its address and its /24 from the moment it is
// accepted until its answer is being sent (or it ends without one): a PMS
// whose clients send one request after another from one address is never
// turned away by connections that are answered and only closing. It holds
// one of the MaxConnections places until it has ended.
//
// Places are kept for the PMS: an address that AllowedClients names on its
// own (an entry narrower than a /24) does not count against its /24, so
// neighbours filling their network's share cannot lock it out; and a part of
// the MaxConnections places (MaxConnectionsPerClient for each such entry, at
// most a quarter of them) only such addresses may take.
//
// Not thread-safe: the listener calls it under its lock.
class TConnectionPlaces {
 public:
  explicit TConnectionPlaces(TPlaceLimits limits);

  // Takes a place for a connection from peer, or says why there is none.
  std::optional<TRefusalReason> Take(uint32_t peer);
  // The connection's request is answered, or will get no answer: it no
  // longer counts against its address and network. Once per connection, at
  // the latest just before Release.
  void Answered(uint32_t peer);
  // The connection has ended: its place is free. answered: Answered was
  // called for it.
  void Release(uint32_t peer, bool answered);

  // Whether a connection that has its answer may wait for the client to
  // close (EndWait once it stops waiting): one address may hold no more
  // such waits than MaxConnectionsPerClient, so a client that sends
  // request after request and never closes cannot fill every place with
  // connections it no longer needs.
  bool StartWait(uint32_t peer);
  void EndWait(uint32_t peer);

  size_t Running() const { return running_; }
  size_t Kept() const { return kept_; }  // places only named addresses may take
  bool Named(uint32_t peer) const;

 private:
  static void Decrement(std::unordered_map<uint32_t, size_t>& counts, uint32_t key);

  const TPlaceLimits limits_;
  std::vector<TAddressRange> named_;  // the entries of AllowedClients narrower than a /24
  size_t kept_ = 0;
  size_t running_ = 0;
  size_t runningUnnamed_ = 0;
  // Entries only for keys with something counted: the tables never outgrow running_.
  std::unordered_map<uint32_t, size_t> unanswered_;         // per address
  std::unordered_map<uint32_t, size_t> unansweredNetwork_;  // per /24, named addresses left out
  std::unordered_map<uint32_t, size_t> waiting_;            // answered and waiting for the close, per address
};

}  // namespace orv
