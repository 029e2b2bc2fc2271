#include "host/MessageHandlerUnit.h"

#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

namespace orv {

std::unique_ptr<TMessageHandler> CreateMessageHandler(int interfaceMode, TActivityView* InfoMemo) {
  switch (interfaceMode) {
    case 1: return std::make_unique<TDoorlockMessageHandler>(InfoMemo);
    case 2: return std::make_unique<TPoliceMessageHandler>(InfoMemo);
    case 3: return std::make_unique<TMemberMessageHandler>(InfoMemo);
    default: return nullptr;
  }
}

}  // namespace orv
