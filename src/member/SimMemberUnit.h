// A sample member-card back-end: a simulated card device whose card lives in
// MemberSim.ini in the program folder, so it runs (and is tested) without
// hardware and an operator can look at or change the card in a text editor.
#pragma once

#include <string>

#include "member/BaseMemberUnit.h"
#include "platform/Mutex.h"

namespace orv {

// MemberSim.ini, section [Card]: Present (1: a card lies on the device, the
// default; 0: none), CardNo, Password, ExpireDate, GuestName, Score, Channel.
// The file is read at every call and written after every change; a read also
// records what it was asked in [LastRead] ReadFlag and Channel. Calls from
// several threads are serialised by one lock.
class TSimMember : public TBaseMember {
 public:
  // programFolder ends with "/".
  explicit TSimMember(const std::string& programFolder);

  // There is no settings window: this writes a log line naming the file.
  void ShowOptions() override;
  // The simulated device has no port or buzzer: each writes a log line.
  void OpenPort() override;
  void ClosePort() override;
  void Beep() override;

  // Stores CardNo, then the three texts as Password, ExpireDate and
  // GuestName, and the channel. False (logged) when no card is present, when
  // a text holds a line break (a card field is one line), or when the file
  // cannot be written.
  bool WriteCard(const std::string& CardNo, const std::string& Password, const std::string& ExpireDate,
                 const std::string& GuestName, int Channel) override EXCLUDES(mutex_);
  // The card's texts. The outputs point at storage of the calling thread that
  // stays valid until that thread's next ReadCard. False, outputs untouched,
  // when no card is present.
  bool ReadCard(bool ReadFlag, const char** CardNo, const char** Password, const char** ExpireDate,
                const char** GuestName, const char** Score, int Channel) override EXCLUDES(mutex_);

  std::string LastMessage() const override;

  const std::string& FileName() const { return fileName_; }

 private:
  const std::string fileName_;
  TMutex mutex_;  // serialises every access to the file at fileName_
};

}  // namespace orv
