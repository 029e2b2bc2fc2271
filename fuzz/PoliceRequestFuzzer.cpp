// Request bytes through the police handler: every request, whatever it
// holds, gets exactly one answer, a well-formed PoliceResponse carrying the
// current guest, whose values (markup characters included) cannot break it.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "police/IniPoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  static const std::string& folder = fuzz::SharedFolder();
  static const bool guestWritten = [] {
    std::ofstream(folder + "Guest.ini", std::ios::binary)
        << "[Guest]\r\nRoomNo=0101\r\nEnterTime=2008-05-01 14:00:00\r\nIdCardNo=110101<&>1234\r\n"
           "Name=张三 & <李四>\r\nNationality=中国\r\nGenderID=1\r\nCountryCode=CN\r\nProvinceCode=11\r\n"
           "Address=]]> & <x/>\r\nBirthday=1980-01-01\r\n";
    return true;
  }();
  static TIniPolice police(folder);
  (void)guestWritten;

  std::string text;
  if (!fuzz::RequestText(data, size, text)) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  fuzz::TRecordingConnection connection;
  TPoliceMessageHandler handler(&police, nullptr);
  handler.HandleMessage(connection, text);  // nothing may escape: the guest record is sound
  const auto& writes = connection.Writes();
  fuzz::Require(writes.size() == 1, "not exactly one answer", input);
  fuzz::Require(fuzz::IsAnswerDocument(writes[0], "PoliceResponse"), "the answer is not a PoliceResponse document",
                input);
  fuzz::Require(writes[0].find("<Name>张三 &amp; &lt;李四&gt;</Name>") != std::string::npos,
                "the guest's name is not in the answer, escaped", input);
  fuzz::Housekeeping();
  return 0;
}
