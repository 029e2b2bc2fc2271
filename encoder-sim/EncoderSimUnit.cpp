#include "EncoderSimUnit.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

namespace orv::sim {
namespace {

const char kIniName[] = "EncoderSim.ini";
const char kLogName[] = "EncoderSim.log";
const char kEncoder[] = "Encoder";
const char kCard[] = "Card";
constexpr size_t kReadBufferSize = 128;

// One line of EncoderSim.log: the export, its arguments in order and the
// status. Texts are quoted with C escapes so a line stays one line.
class TCallLine {
 public:
  explicit TCallLine(const char* name) : text_(name) { text_ += '('; }

  TCallLine& Int(int64_t v) {
    Separate();
    text_ += std::to_string(v);
    return *this;
  }
  TCallLine& Text(const char* s) {
    Separate();
    if (!s) {
      text_ += "null";
      return *this;
    }
    text_ += '"';
    for (const char* p = s; *p; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += *p;
      } else if (c < 0x20 || c == 0x7F) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", c);
        text_ += esc;
      } else {
        text_ += *p;
      }
    }
    text_ += '"';
    return *this;
  }
  // An out argument: its name when given, "null" when not.
  TCallLine& Out(const void* p, const char* name) {
    Separate();
    text_ += p ? std::string("&") + name : std::string("null");
    return *this;
  }

  std::string Finish(uint32_t status, const std::string& extra) const {
    char code[16];
    std::snprintf(code, sizeof code, "%08" PRIX32, status);
    std::string line = text_ + ") = " + code;
    if (!extra.empty()) line += " " + extra;
    return line;
  }

 private:
  void Separate() {
    if (text_.back() != '(') text_ += ", ";
  }
  std::string text_;
};

std::string Stamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
  return buf;
}

// One write of the whole line, so lines of several processes never mix.
void AppendLine(const std::string& path, const std::string& text) {
  const std::string line = Stamp() + text + "\n";
  AppendToFile(path, line);
}

// FailStatus: one to eight hexadecimal digits, "0x" allowed. Empty, zero or
// anything else means the encoder works normally.
std::optional<uint32_t> ParseFailStatus(std::string_view text) {
  text = TrimControl(text);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (value == 0) return std::nullopt;
  return value;
}

// Card numbers are 64-bit; an unreadable value counts as absent.
int64_t ReadInt64(const TIniFile& ini, const char* section, const char* key, int64_t def) {
  const std::string text = TrimCopy(ini.ReadString(section, key, ""));
  if (text.empty()) return def;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return def;
  return v;
}

// A value as the INI file can hold it: a line break would start a new line.
std::string OneLine(const char* s) {
  std::string v(s);
  for (char& c : v) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return v;
}

// Sets what changed, in memory: the call writes the file once with all of its
// changes (UpdateFile), so a crash never leaves a card number counted without
// its card written, or half a card.
void Store(TIniFile& ini, const char* section, const char* key, const std::string& value) {
  if (!ini.HasKey(section, key) || ini.ReadString(section, key, "") != value) ini.SetString(section, key, value);
}

void CopyToBuffer(char* buffer, const std::string& value) {
  if (!buffer) return;
  size_t n = std::min(value.size(), kReadBufferSize - 1);
  // Never cut a UTF-8 character in half.
  while (n > 0 && n < value.size() && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  value.copy(buffer, n);
  buffer[n] = '\0';
}

// What every card operation goes through before it touches the card; 0 when
// it may go on.
uint32_t ApproachCard(const TIniFile& ini, bool sessionOpen, int32_t port) {
  if (!sessionOpen) return kStatusNoSession;
  if (port < 0 || port > 9) return kStatusBadPort;
  const int delay = std::clamp(ini.ReadInteger(kEncoder, "DelayMs", 0), 0, kMaxDelayMs);
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (!ini.ReadBool(kEncoder, "CardPresent", true)) return kStatusNoCard;
  return 0;
}

// Runs one call with the encoder to itself: the caller holds the process's
// lock, this takes the folder's. Reads the state, answers FailStatus when it
// is set and honoured, else runs body(ini, extra, sessionOpen), and logs the
// call with its status (and extra, when body set it).
template <typename Body>
int32_t Serve(const TCallLine& line, bool honourFailStatus, bool& sessionOpen, Body body) {
  const std::string folder = StateFolder();
  const TFolderLock folderLock(folder);
  uint32_t status = 0;
  std::string extra;
  try {
    TIniFile ini(folder + kIniName);
    const std::optional<uint32_t> fail =
        honourFailStatus ? ParseFailStatus(ini.ReadString(kEncoder, "FailStatus", "")) : std::nullopt;
    status = fail ? *fail : body(ini, extra, sessionOpen);
  } catch (...) {
    // Nothing may leave a C export; a state that cannot be kept is a failed call.
    status = kStatusStateNotSaved;
    extra.clear();
  }
  AppendLine(folder + kLogName, line.Finish(status, extra));
  return static_cast<int32_t>(status);
}

}  // namespace

std::string StateFolder() {
  if (const char* env = std::getenv("ENCODERSIM_DIR"); env && *env) {
    std::string folder = env;
    if (folder.back() != '/' && folder.back() != kPathSeparator) folder += kPathSeparator;
    return folder;
  }
  // The folder this library was loaded from.
  if (std::string folder = ModuleFolderOf(reinterpret_cast<const void*>(&StateFolder)); !folder.empty()) return folder;
  return std::string(".") + kPathSeparator;
}

TEncoderSim& TEncoderSim::Instance() {
  static TEncoderSim sim;
  return sim;
}

int32_t TEncoderSim::StartSession(int32_t softwareNo, const char* server, const char* user, int32_t dbFlag) {
  TCallLine line("StartSession");
  line.Int(softwareNo).Text(server).Text(user).Int(dbFlag);
  const TLockGuard guard(mutex_);
  return Serve(line, true, sessionOpen_, [&](TIniFile&, std::string&, bool& sessionOpen) -> uint32_t {
    if (!server || !user) return kStatusNullArgument;
    if ((softwareNo != 1 && softwareNo != 2) || (dbFlag != 0 && dbFlag != 1)) return kStatusBadSystemParameters;
    sessionOpen = true;
    return 0;
  });
}

int32_t TEncoderSim::EndSession() {
  const TCallLine line("EndSession");
  const TLockGuard guard(mutex_);
  return Serve(line, false, sessionOpen_, [&](TIniFile&, std::string&, bool& sessionOpen) -> uint32_t {
    if (!sessionOpen) return kStatusNoSession;
    sessionOpen = false;
    return 0;
  });
}

int32_t TEncoderSim::WriteKey(bool copy, const TKeyData& key, int64_t* cardNo) {
  TCallLine line(copy ? "DupKey" : "NewKey");
  line.Int(key.Port).Text(key.Room).Text(key.CommonDoor).Text(key.LiftFloor).Text(key.Validity).Text(key.Guest);
  line.Int(key.Arg7).Int(key.Arg8).Int(key.Arg9).Out(cardNo, "CardNo");
  const TLockGuard guard(mutex_);
  return Serve(line, true, sessionOpen_, [&](TIniFile& ini, std::string& extra, bool& sessionOpen) -> uint32_t {
    if (!key.Room || !key.CommonDoor || !key.LiftFloor || !key.Validity || !key.Guest || !cardNo)
      return kStatusNullArgument;
    if (const uint32_t status = ApproachCard(ini, sessionOpen, key.Port)) return status;
    const int64_t number = std::max<int64_t>(1, ReadInt64(ini, kEncoder, "NextCardNo", 1));
    const int64_t next = number == std::numeric_limits<int64_t>::max() ? 1 : number + 1;
    Store(ini, kCard, "Room", OneLine(key.Room));
    Store(ini, kCard, "Validity", OneLine(key.Validity));
    Store(ini, kCard, "Guest", OneLine(key.Guest));
    Store(ini, kCard, "CommonDoor", OneLine(key.CommonDoor));
    Store(ini, kCard, "LiftFloor", OneLine(key.LiftFloor));
    Store(ini, kCard, "Copy", copy ? "1" : "0");
    Store(ini, kCard, "Port", std::to_string(key.Port));
    Store(ini, kEncoder, "CardNo", std::to_string(number));
    Store(ini, kEncoder, "NextCardNo", std::to_string(next));
    ini.UpdateFile();
    *cardNo = number;
    extra = "CardNo=" + std::to_string(number);
    return 0;
  });
}

int32_t TEncoderSim::ReadKeyCard(int32_t port, const TReadBuffers& out, int64_t* cardNo) {
  TCallLine line("ReadKeyCard");
  line.Int(port);
  for (int i = 0; i < 6; ++i) line.Out(out.Buffer[i], ("Buffer" + std::to_string(i + 1)).c_str());
  line.Out(cardNo, "CardNo").Out(out.Value1, "Value1").Out(out.Value2, "Value2");
  const TLockGuard guard(mutex_);
  return Serve(line, true, sessionOpen_, [&](TIniFile& ini, std::string& extra, bool& sessionOpen) -> uint32_t {
    if (!cardNo) return kStatusNullArgument;
    if (const uint32_t status = ApproachCard(ini, sessionOpen, port)) return status;
    const int64_t number = ReadInt64(ini, kEncoder, "CardNo", 0);
    if (number == 0) return kStatusBlankCard;
    // What the last issue wrote, for a caller that wants to look.
    CopyToBuffer(out.Buffer[0], ini.ReadString(kCard, "Room", ""));
    CopyToBuffer(out.Buffer[1], ini.ReadString(kCard, "Validity", ""));
    CopyToBuffer(out.Buffer[2], ini.ReadString(kCard, "Guest", ""));
    CopyToBuffer(out.Buffer[3], ini.ReadString(kCard, "CommonDoor", ""));
    CopyToBuffer(out.Buffer[4], ini.ReadString(kCard, "LiftFloor", ""));
    CopyToBuffer(out.Buffer[5], "");
    if (out.Value1) *out.Value1 = ini.ReadInteger(kCard, "Copy", 0);
    if (out.Value2) *out.Value2 = ini.ReadInteger(kCard, "Port", 0);
    *cardNo = number;
    extra = "CardNo=" + std::to_string(number);
    return 0;
  });
}

int32_t TEncoderSim::EraseKeyCard(int32_t port, int32_t arg2) {
  TCallLine line("EraseKeyCard");
  line.Int(port).Int(arg2);
  const TLockGuard guard(mutex_);
  return Serve(line, true, sessionOpen_, [&](TIniFile& ini, std::string&, bool& sessionOpen) -> uint32_t {
    if (const uint32_t status = ApproachCard(ini, sessionOpen, port)) return status;
    Store(ini, kEncoder, "CardNo", "0");
    ini.UpdateFile();
    return 0;
  });
}

}  // namespace orv::sim
