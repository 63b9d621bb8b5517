/*
 * Converts text between UTF-8 and UTF-16 with the system conversion calls and turns Windows error
 * codes into readable text. lastError pairs the text of the current GetLastError() with a context
 * through wrapError, and the other Windows platform files report their failures that way.
 */
#include "platform/windows/win_util.h"

#include <cstdio>

namespace calvora::platform::win {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call, without an output buffer, asks for the length in UTF-16 units and the second
  // fills the string; when the length query fails, an empty string is returned.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::string systemMessage(DWORD code) {
  LocalMem<wchar_t> buf;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(buf.out()), 0, nullptr);
  // FormatMessageW allocated the buffer, which LocalMem frees; its n characters exclude the
  // terminator, and n = 0 means the system has no text for the code.
  std::string text = n ? narrow(std::wstring_view(buf.get(), n)) : std::string();
  // Trailing CR, LF, spaces and periods are trimmed, so "Access is denied.\r\n" becomes "Access is
  // denied".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  // A code without system text falls back to its hex form, e.g. 0x1234 gives "erreur système
  // 0x00001234".
  return text.empty() ? std::string("erreur système ") + hex : text;
}

Error lastError(std::string_view context) {
  return wrapError(context, Error(systemMessage(::GetLastError())));
}

} // namespace calvora::platform::win
