#pragma once

// The system's text for the calling thread's last error, for the child
// services, which sit in a library of their own without system_error.h.

#include <cstdio>
#include <string>

#include "win32/windows_api.h"

namespace tickstone::platform {

inline std::string last_error_text() {
  const DWORD code = GetLastError();
  char* buffer = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string message = length != 0 && buffer != nullptr ? std::string(buffer, length) : "Unknown error";
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  char code_text[32];
  std::snprintf(code_text, sizeof code_text, " (os error %lu)", static_cast<unsigned long>(code));
  return message + code_text;
}

}  // namespace tickstone::platform
