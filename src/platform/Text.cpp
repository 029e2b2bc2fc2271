/*
 * Byte-level helpers on UTF-8 text: strict validation, trimming, ASCII case folding, integer and
 * zero tests on numeric text, and fitting outside values into XML. ParseInt32, ParseDecimalInt32
 * and NumberIsNonZero trim with TrimControl before they look at the text.
 */
#include "platform/Text.h"

#include <cctype>

namespace orv {

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    // Lead bytes C2..DF, E0..EF and F0..F4 start sequences of two, three and four bytes; cp keeps
    // the lead's payload bits, and each continuation byte shifts in six more. C0 and C1 fail
    // because they could only encode values below 0x80.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;  // continuation byte as lead, overlong lead C0/C1, or F5..FF
    }
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The C2 lower bound already rules out two-byte overlongs. E0 80 80 decodes to 0 and fails
    // here; F4 90 80 80 decodes to 0x110000 and fails two lines down.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;  // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;                            // surrogate
    if (cp > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

std::string DecodeUtf8Request(std::string_view bytes) {
  // An empty input also gives an empty result, so an empty return alone does not tell malformed
  // bytes from no bytes.
  if (!IsValidUtf8(bytes)) return {};
  return std::string(bytes);
}

// Bytes 0x00..0x20 are cut, spaces, tabs and line ends among them; every byte of a multi-byte
// UTF-8 character is 0x80 or above, so such a character at either end is kept whole.
std::string_view TrimControl(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string TrimCopy(std::string_view s) { return std::string(TrimControl(s)); }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  std::string_view s = TrimControl(text);
  if (s.empty()) return std::nullopt;
  size_t pos = 0;
  bool hex = false;
  if (s[0] == '$') {
    hex = true;
    pos = 1;
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    hex = true;
    pos = 2;
  }
  if (hex) {
    // More than eight digits pass only when the extra ones are leading zeros: "0x000000001" has
    // nine digits but one significant, so it is read. An empty digit run ("$", "0x") fails.
    if (pos == s.size() || s.size() - pos > 8) {
      // Allow leading zeros beyond eight digits as long as the value fits.
      size_t firstNonZero = pos;
      while (firstNonZero < s.size() && s[firstNonZero] == '0') ++firstNonZero;
      if (pos == s.size() || s.size() - firstNonZero > 8) return std::nullopt;
    }
    uint32_t v = 0;
    for (size_t i = pos; i < s.size(); ++i) {
      const char c = s[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      v = (v << 4) | static_cast<uint32_t>(d);
    }
    // The bits are taken as they stand: "0xFFFFFFFF" gives -1 and "0x80000000" gives INT32_MIN.
    return static_cast<int32_t>(v);
  }
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    pos = 1;
  }
  if (pos == s.size()) return std::nullopt;
  int64_t v = 0;
  for (size_t i = pos; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Capping at 2147483648 keeps the int64 from overflowing on long input and still lets
    // "-2147483648" through; "2147483648" without a minus passes here and is rejected once the
    // sign is applied.
    if (v > int64_t{2147483648}) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<int32_t> ParseDecimalInt32(std::string_view text) {
  const std::string_view t = TrimControl(text);
  // A '$', 'x' or 'X' anywhere rules the text out, which turns away both hex forms before
  // ParseInt32 sees them.
  if (t.find_first_of("$xX") != std::string_view::npos) return std::nullopt;
  return ParseInt32(t);
}

std::optional<bool> NumberIsNonZero(std::string_view text) {
  const std::string_view s = TrimControl(text);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t pos = 0;
  // A hex prefix counts only when something follows it, so "0x" and "$" fall through to the
  // decimal path, which rejects them. Hex takes no sign.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) pos = 2;
  else if (s.size() > 1 && s[0] == '$') pos = 1;
  if (pos) {
    bool nonZero = false;
    for (size_t i = pos; i < s.size(); ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      nonZero = nonZero || s[i] != '0';
    }
    return nonZero;
  }
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
  bool nonZero = false;
  size_t digits = 0;
  for (; pos < s.size() && isDigit(s[pos]); ++pos, ++digits) nonZero = nonZero || s[pos] != '0';
  if (pos < s.size() && s[pos] == '.') {
    for (++pos; pos < s.size() && isDigit(s[pos]); ++pos, ++digits) nonZero = nonZero || s[pos] != '0';
  }
  // Digits before and after the point count together, so ".5" and "5." are numbers while "." and
  // "-" are not; "-0.00" gives false.
  if (digits == 0) return std::nullopt;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    if (pos == s.size() || !isDigit(s[pos])) return std::nullopt;
    while (pos < s.size() && isDigit(s[pos])) ++pos;
  }
  if (pos != s.size()) return std::nullopt;
  return nonZero;  // the exponent scales the value; it never makes it zero
}

std::string ToXmlCharacters(std::string_view s, bool* replaced) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  bool any = false;
  const auto replace = [&] {
    out += kReplacement;
    any = true;
  };
  const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') replace();
      else out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The sequence's length and the range its second byte must fall in, which
    // shuts out overlong forms, surrogates and code points above U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b == 0xE0) length = 3, low = 0xA0;
    else if (b == 0xED) length = 3, high = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) length = 3;
    else if (b == 0xF0) length = 4, low = 0x90;
    else if (b == 0xF4) length = 4, high = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3) length = 4;
    size_t good = length ? 1 : 0;  // bytes of the sequence that fit so far
    while (good && good < length && i + good < s.size()) {
      const unsigned char c = byte(i + good);
      const bool fits = good == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++good;
    }
    // Each maximal ill-formed prefix becomes one U+FFFD. E2 82 followed by "A" is replaced once
    // and "A" is copied. ED A0 80, a surrogate, fails on A0 above ED's limit of 9F, so ED is
    // replaced alone, and A0 and 80 get one replacement each on the next passes.
    if (!length || good < length) {
      replace();
      i += good ? good : 1;
      continue;
    }
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (b == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE) replace();
    else out.append(s.substr(i, length));
    i += length;
  }
  if (replaced) *replaced = any;
  return out;
}

// Quotes are left as they are, so the output belongs in element text, not in a quoted attribute
// value.
std::string EscapeXmlText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

void AppendXmlElement(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += EscapeXmlText(value);
  out += "</";
  out += name;
  out += '>';
}

}  // namespace orv
