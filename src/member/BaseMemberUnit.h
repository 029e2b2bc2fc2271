// The member-card back-end the member-card interface and its test window drive.
#pragma once

#include <string>

namespace orv {

// Channel values: the hotel's own member card, and the alliance card.
constexpr int kHotelMemberChannel = -1;
constexpr int kAllianceChannel = 11;

// Shared by every connection's worker and the window thread: an implementation
// must be safe to call from several threads.
class TBaseMember {
 public:
  virtual ~TBaseMember() = default;
  virtual void ShowOptions() = 0;
  virtual void OpenPort() = 0;
  virtual void ClosePort() = 0;
  virtual void Reserved() {}  // nothing in the system calls it
  virtual void Beep() = 0;
  virtual bool WriteCard(const std::string& CardNo, const std::string& Text2, const std::string& Text3,
                         const std::string& Text4, int Channel) = 0;
  // The outputs point at texts the back-end owns; callers set them to null
  // before the call, copy them at once after it and never free them. An
  // output left null reads as empty text.
  virtual bool ReadCard(bool ReadFlag, const char** CardNo, const char** Password, const char** ExpireDate,
                        const char** GuestName, const char** Score, int Channel) = 0;
  // Why the calling thread's last WriteCard or ReadCard failed, in the
  // back-end's words, for the operator; empty when it did not fail or the
  // back-end cannot say.
  virtual std::string LastMessage() const { return {}; }
};

}  // namespace orv
