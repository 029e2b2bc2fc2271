/*
 * Has the interface mode with this number create its message handler; an unknown number yields
 * null.
 */
#include "host/MessageHandlerUnit.h"

#include "host/InterfaceModeUnit.h"

namespace orv {

std::unique_ptr<TMessageHandler> CreateMessageHandler(int interfaceMode, TActivityView* InfoMemo) {
  const TInterfaceModeInfo* mode = FindInterfaceMode(interfaceMode);
  return mode ? mode->CreateHandler(InfoMemo) : nullptr;
}

}  // namespace orv
