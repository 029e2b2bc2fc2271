// The PMS's code page for names and clear text: UTF-8 or GBK. Inside the
// link everything is UTF-8, as in the rest of the system; only the bytes on
// the FIAS link are in the PMS's code page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orv::fias {

class TFiasCodePage {
 public:
  enum class TKind { Utf8, Gbk };

  explicit TFiasCodePage(TKind kind = TKind::Utf8) : kind_(kind) {}
  // "UTF-8"/"UTF8" or "GBK"/"936"/"CP936", in any letter case; no value otherwise.
  static std::optional<TFiasCodePage> FromName(std::string_view name);

  TKind Kind() const { return kind_; }
  std::string Name() const { return kind_ == TKind::Utf8 ? "UTF-8" : "GBK"; }

  // The PMS's bytes as UTF-8; no value when they are not text in its code page.
  std::optional<std::string> ToUtf8(std::string_view bytes) const;
  // UTF-8 text in the PMS's code page; a character it lacks becomes "?".
  std::string FromUtf8(std::string_view utf8) const;
  // The longest start of bytes (in this code page) of at most maxBytes that
  // ends at a character boundary.
  std::string CutAt(std::string_view bytes, size_t maxBytes) const;

 private:
  TKind kind_;
};

}  // namespace orv::fias
