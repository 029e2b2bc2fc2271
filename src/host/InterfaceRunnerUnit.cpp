#include "host/InterfaceRunnerUnit.h"

#include "core/SharedObjectsUnit.h"

namespace orv {

void RunDoorlockInterface(TApplication& Application, TBaseDoorlock* Driver) {
  InterfaceMode = 1;
  if (Driver) Doorlock = Driver;
  Application.RunMainForm();
}

void RunPoliceInterface(TApplication& Application, TBasePolice* Backend) {
  InterfaceMode = 2;
  if (Backend) Police = Backend;
  Application.RunMainForm();
}

void RunMemberInterface(TApplication& Application, TBaseMember* Backend) {
  InterfaceMode = 3;
  if (Backend) Member = Backend;
  Application.RunMainForm();
}

}  // namespace orv
