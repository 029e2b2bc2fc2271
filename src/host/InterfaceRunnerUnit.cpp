/*
 * Each entry point puts the shared objects and at most one back-end into a temporary TModeContext,
 * leaves the other back-end null, and passes it to RunMainForm; the context lives until that call
 * returns.
 */
#include "host/InterfaceRunnerUnit.h"

namespace orv {

void RunDoorlockInterface(TApplication& Application, const TInterfaceMode& Mode, TSharedObjects& Shared) {
  Application.RunMainForm(Mode, TModeContext{Shared});
}

void RunPoliceInterface(TApplication& Application, const TInterfaceMode& Mode, TSharedObjects& Shared,
                        TBasePolice* Backend) {
  Application.RunMainForm(Mode, TModeContext{Shared, Backend, nullptr});
}

void RunMemberInterface(TApplication& Application, const TInterfaceMode& Mode, TSharedObjects& Shared,
                        TBaseMember* Backend) {
  Application.RunMainForm(Mode, TModeContext{Shared, nullptr, Backend});
}

}  // namespace orv
