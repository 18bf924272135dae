#include "tickstone/platform/local_time.h"

namespace tickstone::platform {

std::tm local_time(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace tickstone::platform
