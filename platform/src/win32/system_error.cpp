/*
 * Turns a Windows error code into that code plus a UTF-8 message, with a numbered fallback when
 * the system has no text for it.
 */
#include "win32/system_error.h"

#include <string>

#include "tickstone/platform/utf16.h"

namespace tickstone::platform {

SystemError system_error(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) {
    std::u16string units(buffer, buffer + length);
    // The system's texts end with a line break.
    while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' || units.back() == u' ')) {
      units.pop_back();
    }
    message = utf16_to_utf8_lossy(units);
  } else {
    message = "Unknown error " + std::to_string(code);
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER leaves the text in memory that LocalFree must release, which is
  // possible here because units already holds a copy.
  if (buffer != nullptr) LocalFree(buffer);
  return SystemError{code, std::move(message)};
}

}  // namespace tickstone::platform
