#pragma once

// Errors of the operating system's services, numbered as Windows numbers them.
//
// The Linux implementations report the same codes, so that callers test one
// set of numbers on every system.

#include <cstdint>
#include <string>

namespace tickstone::platform {

// Windows system error codes (winerror.h) that callers test for or that the
// Linux implementations report.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorOutOfMemory = 14;
inline constexpr std::uint32_t kErrorInvalidDrive = 15;
inline constexpr std::uint32_t kErrorWriteProtect = 19;
inline constexpr std::uint32_t kErrorLockViolation = 33;
inline constexpr std::uint32_t kErrorBadNetPath = 53;
inline constexpr std::uint32_t kErrorBadNetName = 67;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorFileTooLarge = 223;
inline constexpr std::uint32_t kErrorMoreData = 234;
inline constexpr std::uint32_t kErrorIoDevice = 1117;
inline constexpr std::uint32_t kErrorKeyDeleted = 1018;
inline constexpr std::uint32_t kErrorRegistryCorrupt = 1015;
inline constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;

struct SystemError {
  std::uint32_t code = 0;
  // The system's description of the failure, without a line end.
  std::string message;

  friend bool operator==(const SystemError&, const SystemError&) = default;
};

// "{message} (os error {code})", the form callers put into log records.
[[nodiscard]] std::string describe(const SystemError& error);

}  // namespace tickstone::platform
