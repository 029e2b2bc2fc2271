// A scratch program folder with the shared objects, for the record store's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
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
    shared_ = std::make_unique<TSharedObjects>(folder_.Path());
  }
  void TearDown() override { shared_.reset(); }
  std::vector<std::string> Log() const { return LogLinesWithoutStamps(LogFile->FileName()); }
  std::string Db() const { return folder_.File("Client.mdb"); }

  TTempFolder folder_;
  std::unique_ptr<TSharedObjects> shared_;
};

}  // namespace orv::test
