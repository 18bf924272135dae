/*
 * Appends the numeric code to the message, as in "Denied (os error 5)".
 */
#include "tickstone/platform/system_error.h"


namespace tickstone::platform {

std::string describe(const SystemError& error) {
  return error.message + " (os error " + std::to_string(error.code) + ")";
}

}  // namespace tickstone::platform
