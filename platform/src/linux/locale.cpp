#include "tickstone/platform/locale.h"

#include <langinfo.h>
#include <locale.h>

namespace tickstone::platform {

std::optional<ClockHours> locale_clock_hours() {
  // A locale object of its own, so that the process-wide locale stays as it is.
  const locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return std::nullopt;
  const char* picture = nl_langinfo_l(T_FMT, user);
  std::optional<ClockHours> hours;
  if (picture != nullptr && *picture != '\0') hours = clock_hours_of_strftime_picture(picture);
  freelocale(user);
  return hours;
}

}  // namespace tickstone::platform
