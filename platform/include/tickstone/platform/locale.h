#pragma once

// The user's locale, as far as the clock needs it: whether times are written
// on a 12-hour or a 24-hour clock.

#include <optional>
#include <string_view>

namespace tickstone::platform {

enum class ClockHours { Twelve, TwentyFour };

// The clock of the user's time format, or nothing when the locale cannot be
// asked. Windows: GetLocaleInfoEx(LOCALE_STIMEFORMAT) of the user's default
// locale. Linux: the time format (T_FMT) of the user's LC_TIME locale.
[[nodiscard]] std::optional<ClockHours> locale_clock_hours();

// A Windows time format picture ("h:mm:ss tt"): the AM/PM marker letter "t"
// alone decides, so "h:mm" without "t" is a 24-hour picture.
[[nodiscard]] ClockHours clock_hours_of_windows_picture(std::u16string_view picture);

// A strftime picture ("%I:%M:%S %p"): a 12-hour hour (%I, %l), an AM/PM
// marker (%p, %P) or the 12-hour time (%r) makes it a 12-hour picture.
[[nodiscard]] ClockHours clock_hours_of_strftime_picture(std::string_view picture);

}  // namespace tickstone::platform
