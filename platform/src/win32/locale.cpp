#include "tickstone/platform/locale.h"

#include "win32/windows_api.h"

namespace tickstone::platform {

std::optional<ClockHours> locale_clock_hours() {
  wchar_t buffer[80] = {};
  const int written = GetLocaleInfoEx(nullptr, LOCALE_STIMEFORMAT, buffer, 80);
  if (written < 1) return std::nullopt;
  // The count includes the terminating NUL. Only the ASCII letter "t" is looked
  // for, so unpaired surrogates need no decoding.
  const std::u16string_view picture(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(written - 1));
  return clock_hours_of_windows_picture(picture);
}

}  // namespace tickstone::platform
