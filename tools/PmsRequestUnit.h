// The door-lock requests a PMS sends, built the way a PMS builds them, and
// the one thing a sender needs from an answer: its result code.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv::tools {

// A value on the command line that cannot go into a request (a date that is
// not a date, text that is not UTF-8). what() says which value and why.
class TRequestError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The eleven fields of an issue request, in the order they travel.
struct TIssueCard {
  std::string RequestID = "1";
  std::string RegisterId;
  std::string RoomBuildingCode;
  std::string RoomFloorCode;
  std::string RoomNo;
  std::string GuestName;
  std::string CheckIn;   // "yyyy-MM-dd hh:mm[:ss]"; one-digit month, day and hour allowed
  std::string CheckOut;  // as CheckIn
  bool IsCopy = false;
};

// A date and time split into the two fields of a request, always written
// "yyyy-MM-dd" and "hh:mm:ss".
struct TDateAndTime {
  std::string Date;
  std::string Time;
};

// Reads "yyyy-M-d h:mm" or "yyyy-M-d h:mm:ss" (blanks around it ignored) and
// checks that it names a real calendar day and time, as the program reads a
// request's date-time. No value otherwise, nor for a date without a time.
std::optional<TDateAndTime> SplitDateTime(std::string_view text);

// The request texts, without the zero byte that ends them on the wire.
// BuildIssueCard throws TRequestError for a date-time SplitDateTime refuses or
// a value that is not UTF-8 (the server would read the whole request as empty).
std::string BuildIssueCard(const TIssueCard& request);
std::string BuildReadCard();
std::string BuildEraseCard();

// The text of the answer's first <ResultCode> element, blanks removed; no value
// when the answer has none (a police answer, for one).
std::optional<std::string> FindResultCode(std::string_view answer);

}  // namespace orv::tools
