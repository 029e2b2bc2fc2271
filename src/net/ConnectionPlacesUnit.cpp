/*
 * Counts connections per peer address, per /24 network and per listener, and Take decides whether
 * a new one may start. Addresses in an Allowed range narrower than a /24 are named: they skip the
 * network cap and may use the places that kept_ holds back from every other peer. Take counts a
 * connection, Answered drops its unanswered counts and Release gives its running place back.
 * StartWait and EndWait keep a separate per-address count of waits. A limit below 1 means no cap.
 */
#include "net/ConnectionPlacesUnit.h"

#include <algorithm>

namespace orv {
namespace {

constexpr uint32_t kNetworkMask = 0xFFFFFF00;  // a /24
// Places kept per named entry when the per-address cap is lifted.
constexpr size_t kKeptPerEntryUncapped = 16;

// For example, with a limit of 3, counts 0, 1 and 2 pass and 3 is refused; a limit of 0 or -1 lets
// every count pass.
bool Within(int limit, size_t count) { return limit < 1 || count < static_cast<size_t>(limit); }

}  // namespace

TConnectionPlaces::TConnectionPlaces(TPlaceLimits limits) : limits_(std::move(limits)) {
  for (const TAddressRange& r : limits_.Allowed) {
    if ((r.Mask & ~kNetworkMask) != 0) named_.push_back(r);
  }
  if (limits_.MaxConnections > 0 && !named_.empty()) {
    const size_t perEntry = limits_.MaxConnectionsPerClient > 0 ? static_cast<size_t>(limits_.MaxConnectionsPerClient)
                                                                : kKeptPerEntryUncapped;
    // For example, a per-client cap of 2, two named entries and MaxConnections 100 give min(4, 25)
    // = 4 kept places, so unnamed peers may hold 96. The quarter cap stops named entries from
    // reserving most of the listener.
    kept_ = std::min(perEntry * named_.size(), static_cast<size_t>(limits_.MaxConnections) / 4);
  }
}

bool TConnectionPlaces::Named(uint32_t peer) const {
  return std::any_of(named_.begin(), named_.end(),
                     [peer](const TAddressRange& r) { return (peer & r.Mask) == r.Network; });
}

std::optional<TRefusalReason> TConnectionPlaces::Take(uint32_t peer) {
  const bool named = Named(peer);
  const auto count = [](const std::unordered_map<uint32_t, size_t>& counts, uint32_t key) {
    const auto it = counts.find(key);
    return it == counts.end() ? size_t{0} : it->second;
  };
  // The narrowest reason first: when several caps are reached, the one
  // closest to the address tells the operator most.
  if (!Within(limits_.MaxConnectionsPerClient, count(unanswered_, peer))) return TRefusalReason::ClientFull;
  if (!named && !Within(limits_.MaxConnectionsPerNetwork, count(unansweredNetwork_, peer & kNetworkMask))) {
    return TRefusalReason::NetworkFull;
  }
  if (!Within(limits_.MaxConnections, running_)) return TRefusalReason::ListenerFull;
  if (!named && limits_.MaxConnections > 0 &&
      runningUnnamed_ >= static_cast<size_t>(limits_.MaxConnections) - kept_) {
    return TRefusalReason::KeptPlaces;
  }
  ++running_;
  if (!named) {
    ++runningUnnamed_;
    ++unansweredNetwork_[peer & kNetworkMask];
  }
  ++unanswered_[peer];
  return std::nullopt;
}

void TConnectionPlaces::Answered(uint32_t peer) {
  Decrement(unanswered_, peer);
  if (!Named(peer)) Decrement(unansweredNetwork_, peer & kNetworkMask);
}

void TConnectionPlaces::Release(uint32_t peer, bool answered) {
  // A connection closed before its answer drops its unanswered counts here. Each Take is matched
  // either by Answered then Release(peer, true) or by Release(peer, false) alone.
  if (!answered) Answered(peer);
  if (running_ > 0) --running_;
  if (!Named(peer) && runningUnnamed_ > 0) --runningUnnamed_;
}

bool TConnectionPlaces::StartWait(uint32_t peer) {
  const auto it = waiting_.find(peer);
  if (it != waiting_.end() && !Within(limits_.MaxConnectionsPerClient, it->second)) return false;
  ++waiting_[peer];
  return true;
}

void TConnectionPlaces::EndWait(uint32_t peer) { Decrement(waiting_, peer); }

void TConnectionPlaces::Decrement(std::unordered_map<uint32_t, size_t>& counts, uint32_t key) {
  const auto it = counts.find(key);
  // A count that reaches zero is erased, so the maps hold only addresses with something in flight;
  // decrementing an absent key does nothing.
  if (it != counts.end() && --it->second == 0) counts.erase(it);
}

}  // namespace orv
