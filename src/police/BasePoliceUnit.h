// The police back-end the police interface asks for the current guest.
#pragma once

#include <memory>
#include <string>

namespace orv {

// The guest record. Fields 3 and 8 are never read by the system.
struct TGuest {
  std::string RoomNo;
  std::string EnterTime;
  std::string Field3;
  std::string IdCardNo;
  std::string Name;
  std::string Nationality;
  std::string GenderID;  // a decimal integer as text
  std::string Field8;
  std::string CountryCode;
  std::string ProvinceCode;
  std::string Address;
  std::string Birthday;
};

// Shared by every connection's worker and the window thread: an implementation
// must be safe to call from several threads.
class TBasePolice {
 public:
  virtual ~TBasePolice() = default;
  virtual void ShowOptions() = 0;
  // The current guest, or null when there is none. The record belongs to the
  // back-end and stays valid until the caller has built its answer (here:
  // until the returned pointer is released).
  virtual std::shared_ptr<const TGuest> GetGuest() = 0;
};

}  // namespace orv
