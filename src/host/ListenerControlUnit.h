// Starting and stopping the listener for the interface mode the program runs
// in: the port and start line come from the mode, and the stop closes the
// door-lock lock behind the requests still running.
#pragma once

#include "core/MessageHandlerUnit.h"
#include "net/RequestListenerUnit.h"

namespace orv {

class TEncoderAccess;
class TInterfaceMode;
class TSysOption;
struct TSharedObjects;

// The main window's StartListener: takes the mode's port and the listener's
// guards from the system options, activates, and appends the mode's start
// line once the port listens. A failed bind throws TListenerError and
// appends nothing.
void StartListener(TRequestListener& Listener, TActivityView& InfoMemo, const TInterfaceMode& Mode,
                   const TSharedObjects& Shared);
// Throws TListenerError (BindErrorText) when the mode's port from the system
// options cannot be listened on now, for example because another instance
// holds it; listens on it for no longer than the check takes. Lets a service
// that cannot serve end before anything of its start reaches the log.
void CheckListenPort(const TInterfaceMode& mode, const TSysOption& sysOption);

// The main window's StopListener: deactivates, then appends
// "接口监听服务器已经停止。". Returns only when no request runs any more, so the
// driver and the record store can be taken down after it. When requests are
// still running after [SysOption] StopWaitSeconds, the door-lock lock is closed
// (a request already at the encoder or the record store finishes, the others
// end without an answer), and a line in the view and the log says what the
// stop waits for.
void StopListener(TRequestListener& Listener, TActivityView& InfoMemo, TEncoderAccess& Encoder);

}  // namespace orv
