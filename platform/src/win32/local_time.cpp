/*
 * Splits a time into local calendar fields; Windows' localtime_s takes the destination first.
 */
#include "tickstone/platform/local_time.h"

namespace tickstone::platform {

std::tm local_time(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

}  // namespace tickstone::platform
