/*
 * Converts between UTF-8 and a Windows code page by way of UTF-16. Each conversion makes two
 * system calls: one with no buffer to learn the length, then one that fills a buffer of that
 * length.
 */
#include <windows.h>

#include "platform/Text.h"
#include "platform/WinSupport.h"

namespace orv {

std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage) {
  const std::wstring wide = win::Widen(utf8);
  // Empty input, which Widen returns as empty, gives an empty result without calling the system.
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

std::string CodePageToUtf8(std::string_view text, unsigned codePage) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return win::Narrow(wide);
}

}  // namespace orv
