// Small text helpers shared by the settings, the request handlers and the listener.
// All narrow text in the program is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Decodes request bytes as strict, standard UTF-8. Returns the same bytes when
// they are well-formed (four-byte characters included) and an empty text when
// any sequence is malformed: a stray continuation byte, a lead byte without its
// continuation bytes, a cut-off sequence, an overlong form, a surrogate or a
// code point above U+10FFFF.
std::string DecodeUtf8Request(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// Removes leading and trailing characters of code 32 and below.
std::string_view TrimControl(std::string_view s);
std::string TrimCopy(std::string_view s);

// ASCII-only case-insensitive comparison (section, key and attribute names).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Reads a 32-bit integer: "0x"/"0X"/"$" followed by hexadecimal digits (up to
// eight, taken as the unsigned bit pattern), or decimal digits with an optional
// sign. Blanks around the text are ignored. No value for anything else, or for
// a number that does not fit 32 bits.
std::optional<int32_t> ParseInt32(std::string_view text);

// As ParseInt32, but decimal only: "$1" or "0x1" is no number here.
std::optional<int32_t> ParseDecimalInt32(std::string_view text);

// Whether a text is a number other than zero, for a number of any size: an
// optional sign, decimal digits with an optional fraction and exponent
// ("1.5", "-1", "10000000000", "2e3", ".5"), or "0x"/"0X"/"$" followed by
// hexadecimal digits. Characters of code 32 and below around it are ignored.
// No value for any other text ("inf", "1,5", "0x", "").
std::optional<bool> NumberIsNonZero(std::string_view text);

// The text with every byte that is not part of well-formed UTF-8, and every
// character XML 1.0 does not allow (a C0 control other than tab, line feed and
// carriage return; U+FFFE; U+FFFF), replaced by U+FFFD: what an answer may
// carry of a value that comes from outside. Each maximal ill-formed sequence
// becomes one U+FFFD. `replaced`, when given, tells whether anything was.
std::string ToXmlCharacters(std::string_view s, bool* replaced = nullptr);

// Escapes &, < and > so a value copied into an answer can never add markup.
std::string EscapeXmlText(std::string_view s);

// Appends <name>value</name>, the value escaped as by EscapeXmlText. The name
// is the caller's own constant and goes in as it is.
void AppendXmlElement(std::string& out, std::string_view name, std::string_view value);

#ifdef _WIN32
// Windows only (TextWin.cpp): UTF-8 to a Windows code page (936 is GBK) and
// back. A character the code page lacks becomes "?"; a malformed sequence
// becomes U+FFFD, or "?" in the code page.
std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage);
std::string CodePageToUtf8(std::string_view text, unsigned codePage);
#endif

}  // namespace orv
