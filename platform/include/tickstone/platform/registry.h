#pragma once

// Per-user registry keys below HKEY_CURRENT_USER.
//
// On Windows this is the system registry. Elsewhere it is one text file in
// the .reg export format ("Windows Registry Editor Version 5.00") in
// $XDG_CONFIG_HOME/tickstone/registry.reg (else ~/.config/...), with the same
// value types and error codes, so a person can read it, edit it, or import
// it on Windows. Key paths use "\" between their parts ("Software\Tickstone\Orl");
// names are UTF-8 here and UTF-16 inside the registry, and key and value names
// compare without regard to (ASCII) letter case, as Windows compares them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

// Value types with the numbers Windows gives them (winnt.h). Other numbers
// are carried as they are.
enum class RegistryType : std::uint32_t {
  None = 0,
  Sz = 1,
  ExpandSz = 2,
  Binary = 3,
  Dword = 4,
  DwordBigEndian = 5,
  Link = 6,
  MultiSz = 7,
  ResourceList = 8,
  FullResourceDescriptor = 9,
  ResourceRequirementsList = 10,
  Qword = 11,
};

struct RegistryValue {
  RegistryType type = RegistryType::None;
  // The data as the registry holds it: strings are UTF-16LE with whatever
  // terminators they were written with, DWORDs four bytes in the type's order.
  std::vector<std::byte> data;

  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// One change of a key's values: write `value` under `name`, or delete the
// value of that name when there is no `value`.
struct RegistryChange {
  std::string name;
  std::optional<RegistryValue> value;
};

// An open key. Move-only; the destructor closes it.
class RegistryKey {
public:
  // Opens an existing key for reading (RegOpenKeyExW, KEY_READ). A key that
  // does not exist gives kErrorFileNotFound.
  [[nodiscard]] static std::expected<RegistryKey, SystemError> open_for_reading(std::string_view path);

  // Opens the key, or creates it with every missing parent, for reading and
  // writing (RegCreateKeyExW, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS).
  [[nodiscard]] static std::expected<RegistryKey, SystemError> create(std::string_view path);

  // Reads a value's type and data (RegQueryValueExW). A value that does not
  // exist gives kErrorFileNotFound; one with more than max_bytes of data gives
  // kErrorMoreData without being read.
  [[nodiscard]] std::expected<RegistryValue, SystemError> query_value(std::string_view name,
                                                                      std::size_t max_bytes) const;

  // Writes a value, replacing any value of that name (RegSetValueExW).
  [[nodiscard]] std::expected<void, SystemError> set_value(std::string_view name, RegistryType type,
                                                           std::span<const std::byte> data);

  // Deletes a value (RegDeleteValueW); one that does not exist gives kErrorFileNotFound.
  [[nodiscard]] std::expected<void, SystemError> delete_value(std::string_view name);

  // Makes the changes in order, as one update where the system allows it. A
  // delete of a value that is not there is no error. In the system registry
  // each change is its own call (RegSetValueExW, RegDeleteValueW): the first
  // that fails ends the batch and the changes before it stay made. The
  // file-backed registry makes all of them in one rewrite of its file, or
  // none of them.
  [[nodiscard]] std::expected<void, SystemError> apply(std::span<const RegistryChange> changes);

  // Opens or creates the key as create() does and makes the changes as
  // apply() does. The file-backed registry does both in one rewrite of its
  // file, or nothing, so the first save of a key writes the file once. The
  // system registry creates the key (RegCreateKeyExW) and then makes the
  // changes one call each; names that cannot name a value fail before the
  // key is made.
  [[nodiscard]] static std::expected<void, SystemError> create_and_apply(std::string_view path,
                                                                         std::span<const RegistryChange> changes);

  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey();

  // The implementation's own state (a key handle, or the key's path in the file).
  struct State;

private:
  explicit RegistryKey(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace tickstone::platform
