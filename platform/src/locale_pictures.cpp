#include "tickstone/platform/locale.h"

namespace tickstone::platform {

ClockHours clock_hours_of_windows_picture(std::u16string_view picture) {
  // Only the marker letter decides, even inside quoted literal text: the
  // hour letters "h" and "H" alone are not trusted.
  return picture.find(u't') != std::u16string_view::npos ? ClockHours::Twelve : ClockHours::TwentyFour;
}

ClockHours clock_hours_of_strftime_picture(std::string_view picture) {
  for (std::size_t i = 0; i + 1 < picture.size(); ++i) {
    if (picture[i] != '%') continue;
    std::size_t k = i + 1;
    // glibc allows flags, a width and the E / O modifiers between "%" and the conversion.
    while (k < picture.size() && (picture[k] == '_' || picture[k] == '-' || picture[k] == '0' ||
                                  picture[k] == '^' || picture[k] == '#' ||
                                  (picture[k] >= '1' && picture[k] <= '9') || picture[k] == 'E' ||
                                  picture[k] == 'O'))
      ++k;
    if (k >= picture.size()) break;
    switch (picture[k]) {
      case 'I':
      case 'l':
      case 'p':
      case 'P':
      case 'r':
        return ClockHours::Twelve;
      default:
        break;
    }
    i = k;  // "%%" is consumed here as well
  }
  return ClockHours::TwentyFour;
}

}  // namespace tickstone::platform
