#include "fias/FiasCodePageUnit.h"

#ifndef _WIN32
#include <iconv.h>

#include <cerrno>
#endif

#include <algorithm>

#include "platform/Text.h"

namespace orv::fias {

namespace {

// Bytes in a UTF-8 character that begins with lead (1 for anything malformed,
// so a walk never stalls).
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

#ifndef _WIN32
// One conversion with glibc's iconv. Strict: no value at the first byte
// sequence the source code page does not hold, unless replace is set, which
// puts "?" for each character the target lacks and goes on.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in, bool replace) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::string buffer(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    const size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (!replace) {
      ok = false;
      break;
    }
    // The source is well-formed UTF-8 here: skip the one character the target lacks.
    out += '?';
    const size_t n = std::min(Utf8Length(static_cast<unsigned char>(*src)), srcLeft);
    src += n;
    srcLeft -= n;
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}
#endif

}  // namespace

std::optional<TFiasCodePage> TFiasCodePage::FromName(std::string_view name) {
  const std::string_view n = TrimControl(name);
  if (EqualsIgnoreCase(n, "UTF-8") || EqualsIgnoreCase(n, "UTF8")) return TFiasCodePage(TKind::Utf8);
  if (EqualsIgnoreCase(n, "GBK") || EqualsIgnoreCase(n, "936") || EqualsIgnoreCase(n, "CP936"))
    return TFiasCodePage(TKind::Gbk);
  return std::nullopt;
}

std::optional<std::string> TFiasCodePage::ToUtf8(std::string_view bytes) const {
  if (kind_ == TKind::Utf8) {
    if (!IsValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
#ifdef _WIN32
  // MultiByteToWideChar marks what it cannot read with U+FFFD; GBK itself
  // has no such character, so one in the result means the bytes were not GBK.
  std::string text = CodePageToUtf8(bytes, 936);
  if (text.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
  return text;
#else
  return Convert("UTF-8", "GBK", bytes, false);
#endif
}

std::string TFiasCodePage::FromUtf8(std::string_view utf8) const {
  // What is not UTF-8 (it never should be) is not passed on as it is.
  const std::string text = IsValidUtf8(utf8) ? std::string(utf8) : ToXmlCharacters(utf8);
  if (kind_ == TKind::Utf8) return text;
#ifdef _WIN32
  return Utf8ToCodePage(text, 936);
#else
  return Convert("GBK", "UTF-8", text, true).value_or(std::string());
#endif
}

std::string TFiasCodePage::CutAt(std::string_view bytes, size_t maxBytes) const {
  size_t end = 0;
  while (end < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[end]);
    size_t n = 1;
    if (kind_ == TKind::Utf8) {
      n = Utf8Length(c);
    } else if (c >= 0x81 && c <= 0xFE) {
      n = 2;  // a GBK lead byte and its trail byte
    }
    if (end + n > maxBytes || end + n > bytes.size()) break;
    end += n;
  }
  return std::string(bytes.substr(0, end));
}

}  // namespace orv::fias
