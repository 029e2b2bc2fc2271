// How a key record of the PMS becomes a request of the door-lock interface
// (the XML request a PMS of our own kind sends), and how that interface's
// answer becomes the key answer the PMS waits for. No network here: the link
// does the talking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PmsClientUnit.h"
#include "PmsRequestUnit.h"
#include "fias/FiasRecordUnit.h"
#include "fias/FiasSettingsUnit.h"
#include "platform/DateTime.h"

namespace orv::fias {

// The answer statuses (AS) this key system gives.
inline constexpr std::string_view kStatusOk = "OK";
inline constexpr std::string_view kStatusBusy = "BY";
inline constexpr std::string_view kStatusRetry = "RY";
inline constexpr std::string_view kStatusUnable = "UR";

// What to answer when the request cannot go to the encoder at all.
struct TRefusal {
  std::string Status;     // AS
  std::string ClearText;  // CT, UTF-8
};

// What the interface answered, read from its XML.
struct TInterfaceResult {
  std::string Status;     // AS
  std::string ClearText;  // CT, UTF-8
  int64_t CardNo = 0;
};

// What the record store knows of a card, for the answer to a KZ.
struct TCardFacts {
  std::string RoomKey;     // six digits: building, floor, room
  std::string RegisterId;  // the reservation (G#)
  std::string GuestName;   // UTF-8
  TDateTime CheckOut;      // the card's end time
};

class TFiasKeyMapping {
 public:
  explicit TFiasKeyMapping(const TFiasSettings& settings) : settings_(settings) {}

  // A KR as an IssueCard request, or why it cannot be one (unknown KC, KT O,
  // a room without a six-digit key, a field too long, a name the code page
  // cannot decode, a date that is not one). now is the check-in when the
  // request carries no DA/TI.
  std::optional<TRefusal> MapIssue(const TFiasRecord& kr, TDateTime now, tools::TIssueCard& card) const;
  // A KZ (or KD): only its KC and field lengths are checked.
  std::optional<TRefusal> CheckEncoderRequest(const TFiasRecord& request) const;
  // The room key for RN: the [Rooms] line, else RN's digits padded to six.
  std::optional<std::string> RoomKey(const std::string& rn) const;

  // The interface's answer (or its absence) as a status and clear text.
  static TInterfaceResult ReadInterfaceAnswer(const tools::TExchange& exchange);

  // KA for a KR or KD: AS, CT (in the PMS's code page, cut to 40 bytes at a
  // character boundary), KC, WS, G#, DA, TI echoed, the card number in $2
  // when there is one.
  TFiasRecord KeyAnswer(const TFiasRecord& request, std::string_view status, std::string_view clearText,
                        int64_t cardNo = 0) const;
  // The KZ answer: the time of the answer, KC and WS echoed, AS, CT and the
  // card number ($2, and in CT for the clerk); with the store's facts of the
  // card also RN (the PMS's room number: its [Rooms] line, else the key
  // without leading zeros), G#, GN, GD and DT.
  TFiasRecord ReadAnswer(const TFiasRecord& request, std::string_view status, std::string_view clearText,
                         int64_t cardNo, TDateTime now, const std::optional<TCardFacts>& facts = std::nullopt) const;
  // The PMS's room number of a room key.
  std::string RoomNumber(const std::string& roomKey) const;

  const TFiasSettings& Settings() const { return settings_; }

 private:
  const TFiasSettings& settings_;
};

// "yyMMdd" and "HHmmss" of a time, as DA and TI carry it.
std::string FiasDate(TDateTime t);
std::string FiasTime(TDateTime t);

}  // namespace orv::fias
