/*
 * Defines the encoder access. Store operations take THold before reaching the record manager; the
 * options dialog reads the driver without it. TRecordBatch and TRoomLock call Begin in the
 * constructor and End in the destructor, so the scope bounds the transaction.
 */
#include "doorlock/EncoderAccessUnit.h"

namespace orv {

TEncoderAccess::TEncoderAccess(std::chrono::milliseconds retryWait) : records_(retryWait) {}

TEncoderAccess::~TEncoderAccess() = default;

void TEncoderAccess::SetDoorlock(TBaseDoorlock* driver) {
  const THold hold(*this);
  driver_ = driver;
}

void TEncoderAccess::ShowDoorlockOptions() {
  // Only the main thread replaces the driver, and this runs on it.
  if (TBaseDoorlock* const driver = driver_.load()) driver->ShowOptions();
}

void TEncoderAccess::OpenDatabase(const std::string& folder) {
  const THold hold(*this);
  records_.OpenDatabase(folder);
}

void TEncoderAccess::OpenSharedStore(const std::string& uri, const std::string& folder) {
  const THold hold(*this);
  records_.OpenSharedStore(uri, folder);
}

size_t TEncoderAccess::HeldRecords() const { return records_.HeldRecords(); }

void TEncoderAccess::RetryHeldInBackground() {
  const THold hold(*this);
  // The lock itself is handed over so the record manager's retry thread can take it for each try.
  records_.RetryHeldInBackground(lock_);
}

TRecordBatch::TRecordBatch(TEncoderAccess& access) : store_(access.DoorlockRecordManager()) { store_.BeginBatch(); }

TRecordBatch::~TRecordBatch() { store_.EndBatch(); }

TRoomLock::TRoomLock(TEncoderAccess& access, const std::string& roomKey, bool enabled)
    : store_(enabled ? &access.DoorlockRecordManager() : nullptr) {
  if (store_) store_->BeginRoom(roomKey);
}

TRoomLock::~TRoomLock() {
  if (store_) store_->EndRoom();
}

}  // namespace orv
