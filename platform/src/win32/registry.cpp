// The registry through the Win32 API, below HKEY_CURRENT_USER.

#include "win32/windows_api.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "tickstone/platform/registry.h"
#include "tickstone/platform/utf16.h"
#include "win32/system_error.h"

namespace tickstone::platform {

// Owns the open key handle and closes it exactly once: copying is deleted, and RegistryKey passes
// ownership on by moving the unique_ptr that holds it.
struct RegistryKey::State {
  HKEY key = nullptr;

  State() = default;
  explicit State(HKEY opened) : key(opened) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (key != nullptr) RegCloseKey(key);
  }
};

namespace {

// Delete failures that only say the value was not there.
constexpr std::array kNothingThereCodes = {kErrorFileNotFound, kErrorPathNotFound, kErrorInvalidDrive, kErrorBadNetPath,
                                           kErrorBadNetName};

// Names travel as UTF-16; text that is not UTF-8 cannot name anything.
std::expected<std::wstring, SystemError> wide_name(std::string_view name) {
  // An embedded NUL would survive this conversion, but the registry calls take c_str() and so read
  // a name only up to its first NUL.
  const auto units = utf8_to_utf16(name);
  if (!units) return std::unexpected(system_error(ERROR_INVALID_PARAMETER));
  return std::wstring(units->begin(), units->end());
}

}  // namespace

// The special members are defined here because State is complete only in this file, and unique_ptr
// needs the complete type to delete it. A moved-from key holds no State, and the value methods
// dereference state_ unchecked, so such a key may only be assigned to or destroyed.
RegistryKey::RegistryKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept = default;
RegistryKey::~RegistryKey() = default;

std::expected<RegistryKey, SystemError> RegistryKey::open_for_reading(std::string_view path) {
  const auto wide = wide_name(path);
  if (!wide) return std::unexpected(wide.error());
  HKEY key = nullptr;
  // Registry calls return their error code directly instead of through GetLastError. With KEY_READ
  // alone, set_value and delete_value on this key are refused by the system.
  const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return std::unexpected(system_error(static_cast<DWORD>(status)));
  return RegistryKey(std::make_unique<State>(key));
}

// Opens the key if it exists and otherwise creates it, along with any missing keys on the way;
// existing values stay as they are.
std::expected<RegistryKey, SystemError> RegistryKey::create(std::string_view path) {
  const auto wide = wide_name(path);
  if (!wide) return std::unexpected(wide.error());
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected(system_error(static_cast<DWORD>(status)));
  return RegistryKey(std::make_unique<State>(key));
}

std::expected<RegistryValue, SystemError> RegistryKey::query_value(std::string_view name,
                                                                   std::size_t max_bytes) const {
  const auto wide = wide_name(name);
  // A name that cannot be converted cannot belong to a stored value, so a lookup reports it as
  // missing, whereas set_value reports an invalid parameter.
  if (!wide) return std::unexpected(system_error(ERROR_FILE_NOT_FOUND));
  // Ask for the size first; the value may grow between the two calls, so a
  // second "more data" asks again, a few times at most.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(state_->key, wide->c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return std::unexpected(system_error(static_cast<DWORD>(status)));
    // The limit is checked again on each attempt, before anything is allocated, so a value that
    // grows past max_bytes between calls is still refused. The caller gets the same code as when
    // the attempts run out.
    if (size > max_bytes) return std::unexpected(system_error(ERROR_MORE_DATA));
    std::vector<std::byte> data(size);
    DWORD read = size;
    status = RegQueryValueExW(state_->key, wide->c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &read);
    // Say 10 bytes were announced and the value grew to 14: the read fails here, and the next pass
    // asks for the size again and allocates 14.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::unexpected(system_error(static_cast<DWORD>(status)));
    // The value may also have shrunk: with 14 bytes announced and 10 read, the 4 unused bytes are
    // cut off.
    data.resize(read);
    return RegistryValue{static_cast<RegistryType>(type), std::move(data)};
  }
  return std::unexpected(system_error(ERROR_MORE_DATA));
}

std::expected<void, SystemError> RegistryKey::set_value(std::string_view name, RegistryType type,
                                                        std::span<const std::byte> data) {
  const auto wide = wide_name(name);
  if (!wide) return std::unexpected(wide.error());
  // The API counts in a DWORD; a span of 4 GiB plus 5 bytes would be cast to 5 and stored cut
  // short without an error.
  if (data.size() > MAXDWORD) return std::unexpected(system_error(ERROR_INVALID_PARAMETER));
  const LSTATUS status =
      RegSetValueExW(state_->key, wide->c_str(), 0, static_cast<DWORD>(type),
                     reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) return std::unexpected(system_error(static_cast<DWORD>(status)));
  return {};
}

std::expected<void, SystemError> RegistryKey::delete_value(std::string_view name) {
  const auto wide = wide_name(name);
  if (!wide) return std::unexpected(system_error(ERROR_FILE_NOT_FOUND));
  const LSTATUS status = RegDeleteValueW(state_->key, wide->c_str());
  if (status != ERROR_SUCCESS) return std::unexpected(system_error(static_cast<DWORD>(status)));
  return {};
}

// Carries out the changes in order, writing those that have a value and deleting those that have
// none. The first real failure ends the run, and the changes made before it stay in place.
std::expected<void, SystemError> RegistryKey::apply(std::span<const RegistryChange> changes) {
  for (const RegistryChange& change : changes) {
    if (change.value) {
      const auto written = set_value(change.name, change.value->type, change.value->data);
      if (!written) return written;
      continue;
    }
    const auto deleted = delete_value(change.name);
    // A value that is already absent is the result the deletion wanted, so those codes count as
    // success; others, such as denied access, are returned.
    if (!deleted && std::ranges::find(kNothingThereCodes, deleted.error().code) == kNothingThereCodes.end()) {
      return deleted;
    }
  }
  return {};
}

std::expected<void, SystemError> RegistryKey::create_and_apply(std::string_view path,
                                                               std::span<const RegistryChange> changes) {
  // All names are converted once up front, before the key is created, so a malformed name in even
  // the last change leaves the registry untouched.
  for (const RegistryChange& change : changes) {
    if (const auto wide = wide_name(change.name); !wide) return std::unexpected(wide.error());
  }
  auto key = create(path);
  if (!key) return std::unexpected(key.error());
  return key->apply(changes);
}

}  // namespace tickstone::platform
