#include "host/SettingsSummaryUnit.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "core/SysOptionUnit.h"
#include "host/InterfaceModeUnit.h"

namespace orv {
namespace {

constexpr char kVersion[] = "1.0.0.0";
// A name or host longer than this is cut: the line stays a line.
constexpr size_t kMaxPart = 120;

struct TStoreParts {
  std::string Host, Port, User, DbName;
};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void Keep(TStoreParts& parts, std::string_view key, std::string_view value) {
  const std::string v(value.substr(0, kMaxPart));
  if (key == "host") parts.Host = v;
  else if (key == "port") parts.Port = v;
  else if (key == "user") parts.User = v;
  else if (key == "dbname") parts.DbName = v;
  // Everything else (password, sslkey, options...) is left out on purpose.
}

TStoreParts FromUri(std::string_view uri) {
  TStoreParts parts;
  uri.remove_prefix(uri.find("://") + 3);
  std::string_view query;
  if (const size_t q = uri.find('?'); q != std::string_view::npos) {
    query = uri.substr(q + 1);
    uri = uri.substr(0, q);
  }
  std::string_view path;
  if (const size_t slash = uri.find('/'); slash != std::string_view::npos) {
    path = uri.substr(slash + 1);
    uri = uri.substr(0, slash);
  }
  if (const size_t at = uri.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = uri.substr(0, at);
    Keep(parts, "user", userInfo.substr(0, userInfo.find(':')));
    uri = uri.substr(at + 1);
  }
  // host[:port]; a bracketed IPv6 address keeps its colons.
  size_t colon = uri.rfind(':');
  if (colon != std::string_view::npos && uri.find(']', colon) != std::string_view::npos) colon = std::string_view::npos;
  Keep(parts, "host", uri.substr(0, colon));
  if (colon != std::string_view::npos) Keep(parts, "port", uri.substr(colon + 1));
  Keep(parts, "dbname", path);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos) Keep(parts, pair.substr(0, eq), pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parts;
}

// key=value words, values possibly in single quotes with \' and \\.
TStoreParts FromWords(std::string_view text) {
  TStoreParts parts;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t keyStart = i;
    while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view key = text.substr(keyStart, i - keyStart);
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != '=') break;  // not key=value words: nothing more is read
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string value;
    if (i < text.size() && text[i] == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
      ++i;
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) value += text[i++];
    }
    Keep(parts, key, value);
  }
  return parts;
}

}  // namespace

std::string DescribeRecordStore(const std::string& recordStore) {
  if (recordStore.empty()) return "Client.mdb";
  const TStoreParts parts = StartsWith(recordStore, "postgresql://") || StartsWith(recordStore, "postgres://")
                                ? FromUri(recordStore)
                                : FromWords(recordStore);
  std::string text = "PostgreSQL";
  const std::pair<const char*, const std::string*> named[] = {
      {"host", &parts.Host}, {"port", &parts.Port}, {"user", &parts.User}, {"dbname", &parts.DbName}};
  for (const auto& [key, value] : named) {
    if (!value->empty()) text += std::string(" ") + key + "=" + *value;
  }
  return text;
}

std::string SettingsSummary(const TInterfaceModeInfo& mode, const TSysOption& sysOption) {
  return std::string("程序设置：版本 ") + kVersion + "，" + mode.ProductTitle + "，端口 " +
         std::to_string(sysOption.*(mode.PortNo)) + "，记录库 " + DescribeRecordStore(sysOption.RecordStore) +
         "，UseNativeDoorlockDb=" + (sysOption.UseNativeDoorlockDb ? "1" : "0") +
         "，SaveDoorlockRecord=" + (sysOption.SaveDoorlockRecord ? "1" : "0");
}

std::optional<std::string> RecordsOffWarning(const TInterfaceModeInfo& mode, const TSysOption& sysOption) {
  if (mode.Backend != TInterfaceBackend::Doorlock || sysOption.RecordStore.empty()) return std::nullopt;
  if (sysOption.UseNativeDoorlockDb && sysOption.SaveDoorlockRecord) return std::nullopt;
  std::string off;
  if (!sysOption.UseNativeDoorlockDb) off = "UseNativeDoorlockDb=0";
  if (!sysOption.SaveDoorlockRecord) off += std::string(off.empty() ? "" : "、") + "SaveDoorlockRecord=0";
  return "警告：已设置共享记录库（RecordStore），但 [DoorlockOption] " + off +
         "：本机发的卡不写入共享记录库，别的前台复制卡时不知道本机的入住时间。请在 Option.ini 中把两项都设为 1。";
}

}  // namespace orv
