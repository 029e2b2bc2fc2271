// A scratch program folder with the shared objects, for the record store's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

namespace orv::test {

inline TDateTime At(const char* text) { return *ParseDateTime(text); }

class TRecordStoreFixture : public ::testing::Test {
 protected:
  // Creates the shared objects; with an empty Client.mdb unless told not to.
  void Start(bool withDatabase = true) {
    if (withDatabase) CreateClientDatabase(folder_.Path());
    shared_ = std::make_unique<TSharedObjectsOwner>(folder_.Path());
  }
  void TearDown() override { shared_.reset(); }
  TSharedObjects& Shared() const { return shared_->Objects(); }
  TEncoderAccess& Encoder() const { return Shared().Encoder; }
  // The record manager, for a test whose thread is the only one using it
  // (the tests are built without the lock analysis; where a test races a
  // thread of the store's own it takes the lock, THold).
  TDoorlockRecordManager& Records() const { return Encoder().DoorlockRecordManager(); }
  std::vector<std::string> Log() const { return LogLinesWithoutStamps(Shared().LogFile.FileName()); }
  std::string Db() const { return folder_.File("Client.mdb"); }

  TTempFolder folder_;
  std::unique_ptr<TSharedObjectsOwner> shared_;
};

}  // namespace orv::test
