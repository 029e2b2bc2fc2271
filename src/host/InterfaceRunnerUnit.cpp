#include "host/InterfaceRunnerUnit.h"

#include "core/SharedObjectsUnit.h"

namespace orv {

void RunDoorlockInterface(TApplication& Application, const TInterfaceMode& Mode, TBaseDoorlock* Driver) {
  if (Driver) Doorlock = Driver;
  Application.RunMainForm(Mode);
}

void RunPoliceInterface(TApplication& Application, const TInterfaceMode& Mode, TBasePolice* Backend) {
  if (Backend) Police = Backend;
  Application.RunMainForm(Mode);
}

void RunMemberInterface(TApplication& Application, const TInterfaceMode& Mode, TBaseMember* Backend) {
  if (Backend) Member = Backend;
  Application.RunMainForm(Mode);
}

}  // namespace orv
