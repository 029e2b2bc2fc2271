// pms-send: sends one request to the interface the way the PMS does and
// prints the answer, so the installation can be tried from a shell.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PmsClientUnit.h"
#include "platform/Console.h"
#include "PmsRequestUnit.h"

namespace {

using orv::tools::TExchange;

// Exit statuses; the answer codes are the ones scripts test for.
constexpr int kExitSuccess = 0;       // answer with result code 200
constexpr int kExitFailure = 1;       // answer with result code 500
constexpr int kExitNoAnswer = 2;      // no connection, no answer, or an answer cut off
constexpr int kExitOtherAnswer = 3;   // an answer with no or another result code
constexpr int kExitUsage = 64;        // the command line could not be read

// Printed to standard output for --help and after the error line on standard error for a bad
// command line.
constexpr char kUsage[] =
    "Usage: pms-send [OPTIONS] issue --room BUILDING FLOOR ROOM --guest NAME\n"
    "                 --in \"yyyy-MM-dd hh:mm[:ss]\" --out \"yyyy-MM-dd hh:mm[:ss]\"\n"
    "                 [--copy] [--register ID] [--request-id ID]\n"
    "       pms-send [OPTIONS] read\n"
    "       pms-send [OPTIONS] erase\n"
    "       pms-send [OPTIONS] raw [FILE]   (FILE absent or -: standard input)\n"
    "\n"
    "Sends one request as the PMS does (the text and one zero byte) and prints the answer.\n"
    "Options:\n"
    "  --host HOST              server address or name (default 127.0.0.1)\n"
    "  --port PORT              server port (default 8886, the door-lock interface)\n"
    "  --connect-timeout SECS   give up connecting after SECS seconds (default 5)\n"
    "  --timeout SECS           wait at most SECS seconds for the answer (default 30)\n"
    "  --dry-run                print the request instead of sending it\n"
    "Exit status: 0 result code 200, 1 result code 500, 2 no connection or no answer,\n"
    "             3 an answer without either result code, 64 a wrong command line.\n";

// The Has flags record which issue options appeared, since the issue fields alone do not show
// that; RawFile is set only for raw.
struct TCommandLine {
  orv::tools::TExchangeSettings Exchange;
  std::string Command;
  orv::tools::TIssueCard Issue;
  bool HasRoom = false, HasGuest = false, HasIn = false, HasOut = false;
  std::optional<std::string> RawFile;
  bool DryRun = false;
};

// Thrown for a bad command line or an unreadable raw file; main catches every std::exception the
// same way, with exit 64.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// from_chars must consume the whole text, so "", "80x" and "+80" are refused, as is anything
// outside 1 to 65535.
std::optional<int> ParsePort(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
  return value;
}

// Fractions are allowed and rounded up to whole milliseconds: "1.5" gives 1500 ms, "0.0001" gives
// 1 ms. Zero, negatives, inf, nan and anything above 86400 (one day) are refused.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 || value > 86400) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(value * 1000)));
}

TCommandLine ParseCommandLine(int argc, char** argv) {
  orv::UseUtf8Console();
  TCommandLine cmd;
  const std::vector<std::string> args = orv::CommandLineArguments(argc, argv);
  size_t i = 0;
  // Shares i with the loop, so the value is consumed and not read again as an option.
  auto value = [&](const std::string& option) -> std::string {
    if (i + 1 >= args.size()) throw TUsageError(option + " needs a value");
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--host") {
      cmd.Exchange.Host = value(a);
    } else if (a == "--port") {
      const auto port = ParsePort(value(a));
      if (!port) throw TUsageError("--port takes a number from 1 to 65535");
      cmd.Exchange.Port = *port;
    } else if (a == "--connect-timeout" || a == "--timeout") {
      const auto t = ParseSeconds(value(a));
      if (!t) throw TUsageError(a + " takes a number of seconds above 0");
      (a == "--timeout" ? cmd.Exchange.AnswerTimeout : cmd.Exchange.ConnectTimeout) = *t;
    } else if (a == "--dry-run") {
      cmd.DryRun = true;
    } else if (a == "--room") {
      // Three values must follow: with --room as the third-to-last argument, i + 3 equals the size
      // and the option is refused.
      if (i + 3 >= args.size()) throw TUsageError("--room needs three values: building, floor and room number");
      cmd.Issue.RoomBuildingCode = args[++i];
      cmd.Issue.RoomFloorCode = args[++i];
      cmd.Issue.RoomNo = args[++i];
      cmd.HasRoom = true;
    } else if (a == "--guest") {
      cmd.Issue.GuestName = value(a);
      cmd.HasGuest = true;
    } else if (a == "--in") {
      cmd.Issue.CheckIn = value(a);
      cmd.HasIn = true;
    } else if (a == "--out") {
      cmd.Issue.CheckOut = value(a);
      cmd.HasOut = true;
    } else if (a == "--copy") {
      cmd.Issue.IsCopy = true;
    } else if (a == "--register") {
      cmd.Issue.RegisterId = value(a);
    } else if (a == "--request-id") {
      cmd.Issue.RequestID = value(a);
    } else if (a == "-h" || a == "--help") {
      cmd.Command = "help";
      return cmd;
    } else if (cmd.Command.empty() && (a == "issue" || a == "read" || a == "erase" || a == "raw")) {
      cmd.Command = a;
    } else if (cmd.Command == "raw" && !cmd.RawFile && (a == "-" || a.rfind("--", 0) != 0)) {
      cmd.RawFile = a;
    } else {
      throw TUsageError("unexpected argument \"" + a + "\"");
    }
  }
  if (cmd.Command.empty()) throw TUsageError("say what to send: issue, read, erase or raw");
  if (cmd.Command == "issue") {
    if (!cmd.HasRoom || !cmd.HasGuest || !cmd.HasIn || !cmd.HasOut)
      throw TUsageError("issue needs --room, --guest, --in and --out");
  } else if (cmd.HasRoom || cmd.HasGuest || cmd.HasIn || cmd.HasOut || cmd.Issue.IsCopy) {
    throw TUsageError("--room, --guest, --in, --out and --copy belong to issue");
  }
  return cmd;
}

// The file is read in binary so its bytes are sent as they are; stdin is read to its end.
std::string ReadRaw(const std::optional<std::string>& file) {
  if (!file || *file == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) throw TUsageError("cannot read " + *file + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string BuildRequest(const TCommandLine& cmd) {
  if (cmd.Command == "issue") return orv::tools::BuildIssueCard(cmd.Issue);
  if (cmd.Command == "read") return orv::tools::BuildReadCard();
  if (cmd.Command == "erase") return orv::tools::BuildEraseCard();
  // Raw is the remaining case, as the command can only be one of the four words here.
  return ReadRaw(cmd.RawFile);
}

}  // namespace

int main(int argc, char** argv) {
  TCommandLine cmd;
  std::string request;
  try {
    cmd = ParseCommandLine(argc, argv);
    if (cmd.Command == "help") {
      std::fputs(kUsage, stdout);
      return kExitSuccess;
    }
    // BuildRequest runs inside the try, so an unreadable raw file also exits 64.
    request = BuildRequest(cmd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pms-send: %s\n%s", e.what(), kUsage);
    return kExitUsage;
  }
  // Only a warning: the request is still sent whole.
  if (request.find('\0') != std::string::npos) {
    std::fprintf(stderr, "pms-send: warning: the request holds a zero byte; the server reads only what comes before it\n");
  }
  // Dry run prints the request plus a newline and exits 0 without connecting.
  if (cmd.DryRun) {
    std::fwrite(request.data(), 1, request.size(), stdout);
    std::fputc('\n', stdout);
    return kExitSuccess;
  }

  const TExchange exchange = orv::tools::ExchangeRequest(cmd.Exchange, request);
  // Any partial answer is still printed before the error, and the exit is 2.
  if (exchange.Status != TExchange::TStatus::Answered) {
    if (!exchange.Answer.empty()) {
      std::fwrite(exchange.Answer.data(), 1, exchange.Answer.size(), stdout);
      std::fputc('\n', stdout);
    }
    std::fprintf(stderr, "pms-send: %s\n", exchange.Error.c_str());
    return kExitNoAnswer;
  }
  std::fwrite(exchange.Answer.data(), 1, exchange.Answer.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);

  // 200 exits 0 and 500 exits 1; another code or none exits 3.
  const auto code = orv::tools::FindResultCode(exchange.Answer);
  if (code == "200") return kExitSuccess;
  if (code == "500") {
    std::fprintf(stderr, "pms-send: the request failed (result code 500); the interface's daily log says why\n");
    return kExitFailure;
  }
  std::fprintf(stderr, "pms-send: the answer has %s\n",
               code ? ("the result code \"" + *code + "\"").c_str() : "no result code");
  return kExitOtherAnswer;
}
