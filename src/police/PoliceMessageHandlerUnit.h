// Police requests: every request, whatever it holds, is answered with the
// current guest's registration record.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "core/MessageHandlerUnit.h"
#include "platform/Error.h"
#include "police/BasePoliceUnit.h"

namespace orv {

// A guest record that cannot be turned into an answer (its GenderID is not a
// decimal integer).
class TGuestError : public TError {
 public:
  using TError::TError;
};

class TPoliceMessageHandler : public TMessageHandler {
 public:
  // Backend: the police back-end of the serving mode, which outlives the
  // handler; null when none is configured.
  TPoliceMessageHandler(TBasePolice* Backend, TActivityView* InfoMemo);

  // Logs the request, asks the back-end for the current guest and answers. With no
  // back-end configured the answer is the empty one. Throws TGuestError (no
  // answer, no result line in the log) when the guest's GenderID is unusable.
  void HandleMessage(TConnection& Connection, const std::string& Text) override;

  // Builds the answer for the guest (null: the empty answer), logs it in full
  // and writes it with its zero byte in one write; a failed write is ignored.
  void SendResponse(TConnection& Connection, const TGuest* Guest);

 private:
  TBasePolice* backend_;     // not owned; may be null
  TActivityView* InfoMemo_;  // not owned; never written
};

// The <Guest> element for a record, its values XML-escaped. IdCardTypeID is
// always 11 and SalutationID is GenderID + 1. Throws TGuestError when GenderID
// is not a decimal integer (optional sign, digits, blanks around allowed).
std::string GuestToXml(const TGuest& Guest);

// The answer for no guest.
inline constexpr const char* kEmptyPoliceResponse = "<PoliceResponse></PoliceResponse>";

}  // namespace orv
