#include "recordstore/PgSettingTextUnit.h"

#include <libpq-fe.h>

#include <memory>
#include <string_view>

namespace orv {
namespace {

struct TFreeOptions {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using TOptions = std::unique_ptr<PQconninfoOption, TFreeOptions>;

// libpq's reading of the setting; null when it cannot read it. Its complaint
// is dropped unread: it quotes the setting.
TOptions Parse(const std::string& setting) {
  char* complaint = nullptr;
  TOptions options(PQconninfoParse(setting.c_str(), &complaint));
  if (complaint) PQfreemem(complaint);
  return options;
}

bool Shown(std::string_view keyword) {
  return keyword == "host" || keyword == "hostaddr" || keyword == "port" || keyword == "user" ||
         keyword == "dbname";
}

// A value of another option that cannot be anybody's secret: a number (a
// time-out) or one of libpq's fixed words. Such words stand in libpq's own
// messages ("SSL ... required"), which would otherwise all be withheld.
bool Harmless(std::string_view keyword, std::string_view value) {
  if (keyword == "password" || keyword == "sslpassword") return false;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) return true;
  for (const char* word : {"disable", "allow", "prefer", "require", "verify-ca", "verify-full", "any", "read-write",
                           "read-only", "primary", "standby", "prefer-standby", "random", "postgres", "direct"}) {
    if (value == word) return true;
  }
  return false;
}

}  // namespace

bool PgSettingReadable(const std::string& setting) { return Parse(setting) != nullptr; }

std::string PgSettingText(const std::string& setting) {
  const TOptions options = Parse(setting);
  if (!options) return "（无法解读的 RecordStore 设置）";
  std::string text;
  for (const char* keyword : {"host", "port", "user", "dbname"}) {
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
      if (std::string_view(o->keyword) != keyword || !o->val || !*o->val) continue;
      if (!text.empty()) text += ' ';
      text += std::string(keyword) + "=" + o->val;
    }
  }
  return text.empty() ? "（RecordStore 未指定主机、端口、用户和数据库）" : text;
}

std::vector<std::string> PgHiddenValues(const std::string& setting) {
  std::vector<std::string> hidden;
  const TOptions options = Parse(setting);
  if (!options) return hidden;
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (o->val && *o->val && !Shown(o->keyword) && !Harmless(o->keyword, o->val)) hidden.emplace_back(o->val);
  }
  return hidden;
}

std::string PgShownMessage(const std::string& message, const std::vector<std::string>& hidden) {
  for (const std::string& value : hidden) {
    if (message.find(value) != std::string::npos) return "（libpq 的说明含有 RecordStore 设置中的内容，不予显示）";
  }
  return message;
}

}  // namespace orv
