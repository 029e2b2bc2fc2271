// pms-fias: plays a PMS's FIAS interface, for trying a key-system link (and
// for the tests). It listens, waits for the link to connect, performs the
// link start, prints every record that arrives, sends the key records given
// on the command line (all at once, as a busy PMS does) and prints each
// answer. Without records it keeps the link and prints until Ctrl+C.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FiasPmsUnit.h"
#include "fias/FiasCodePageUnit.h"
#include "fias/FiasKeyMappingUnit.h"
#include "platform/Console.h"
#include "platform/DateTime.h"
#include "platform/Signals.h"
#include "platform/Text.h"

namespace {

// Every command-line error prints this and exits 2.
void PrintUsage() {
  std::fprintf(stderr,
               "usage: pms-fias [--port N] [--code-page UTF-8|GBK] [--key-timeout S] [--wait S] [RECORD...]\n"
               "  --port N         listen on port N as the PMS's FIAS interface (default 5010)\n"
               "  --code-page CP   the PMS's code page for the records' text (default UTF-8)\n"
               "  --key-timeout S  send LC with a key-system time-out of S seconds after the link start\n"
               "  --wait S         how long to wait for the link and for each answer (default 30)\n"
               "  RECORD           a key record without framing, e.g. \"KR|KC1|KTN|RN101|GD261231|WS1|\";\n"
               "                   DA and TI are added when missing, so that its answer can be matched\n"
               "Exit status 0 when every record got its answer, 1 otherwise, 2 for a bad command line.\n");
}

}  // namespace

int main(int argc, char** argv) {
  orv::IgnoreBrokenPipe();
  orv::UseUtf8Console();
  const std::vector<std::string> args = orv::CommandLineArguments(argc, argv);
  int port = 5010, waitSeconds = 30;
  std::optional<int> keyTimeout;
  orv::fias::TFiasCodePage codePage;
  std::vector<std::string> records;
  // Value options are recognized only when a value follows; otherwise, e.g. "--port" as the last
  // argument, they fall through to the usage error.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if ((a == "--port" || a == "--wait" || a == "--key-timeout") && hasValue) {
      const auto n = orv::ParseDecimalInt32(args[++i]);
      // All three numbers must parse and be non-negative; only the port has an upper bound of
      // 65535.
      if (!n || *n < 0 || (a == "--port" && *n > 65535)) {
        PrintUsage();
        return 2;
      }
      if (a == "--port") port = *n;
      else if (a == "--wait") waitSeconds = *n;
      else keyTimeout = *n;
    } else if (a == "--code-page" && hasValue) {
      const auto cp = orv::fias::TFiasCodePage::FromName(args[++i]);
      if (!cp) {
        PrintUsage();
        return 2;
      }
      codePage = *cp;
    } else if (a.size() >= 3 && a[2] == '|') {
      records.push_back(a);
    } else {
      PrintUsage();
      return 2;
    }
  }
  const auto wait = std::chrono::seconds(waitSeconds);
  // Record text is converted from the PMS code page to UTF-8 for the console; if that conversion
  // fails, ToXmlCharacters of the unconverted text is printed instead. Each line is flushed so a
  // reading test sees it at once.
  auto show = [&codePage](const char* direction, const orv::fias::TFiasRecord& r) {
    const std::string text = r.ToText();
    const std::string shown = codePage.ToUtf8(text).value_or(orv::ToXmlCharacters(text));
    std::printf("%s %s\n", direction, shown.c_str());
    std::fflush(stdout);
  };
  try {
    orv::tools::TFiasPms pms(port);
    pms.SetKeyTimeout(keyTimeout);
    // Incoming records print with "<", records sent from here with ">".
    pms.OnRecord([&](const orv::fias::TFiasRecord& r) { show("<", r); });
    std::printf("listening on port %d, waiting for the key system\n", pms.Port());
    std::fflush(stdout);
    // No link start within the wait ends the run with exit 1 before any record is sent.
    if (!pms.WaitForLink(wait)) {
      std::fprintf(stderr, "pms-fias: no link start within %d s\n", waitSeconds);
      return 1;
    }
    std::printf("link active\n");
    std::fflush(stdout);
    if (records.empty()) {
      // Stop signals are blocked and then polled: each pass checks for one for 1 ms and otherwise
      // pumps the link for 200 ms, so a Ctrl+C is seen between pumps and exits 0.
      orv::BlockStopSignals();
      // Keep the link (answering its tests) until stopped.
      while (!orv::WaitForStopSignalFor(std::chrono::milliseconds(1))) pms.Pump(std::chrono::milliseconds(200));
      return 0;
    }
    std::vector<std::string> expected;
    for (const std::string& text : records) {
      std::vector<std::string> warnings;
      // The UTF-8 command-line text is converted to the PMS code page before parsing; parse
      // warnings are collected but not printed.
      auto record = orv::fias::TFiasRecord::Parse(codePage.FromUtf8(text), warnings);
      if (!record) {
        std::fprintf(stderr, "pms-fias: not a record: %s\n", text.c_str());
        return 2;
      }
      // DA and TI come from a single Now(), so both fields describe the same moment.
      const orv::TDateTime now = orv::Now();
      if (!record->Has("DA")) record->Add("DA", orv::fias::FiasDate(now));
      if (!record->Has("TI")) record->Add("TI", orv::fias::FiasTime(now));
      show(">", *record);
      pms.Send(*record);
      // A KZ record expects a KZ back; every other type expects a KA. The list keeps send order.
      expected.push_back(record->Type == "KZ" ? "KZ" : "KA");
    }
    int answered = 0;
    // All records are already sent; answers are then awaited in send order, each WaitFor call
    // given the full wait.
    for (const std::string& type : expected)
      if (pms.WaitFor(type, wait)) ++answered;
    std::printf("%d of %zu records answered\n", answered, expected.size());
    // Exit 0 only when every sent record got its expected answer type, e.g. 2 of 3 answered gives
    // 1.
    return answered == static_cast<int>(expected.size()) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pms-fias: %s\n", e.what());
    return 1;
  }
}
