// The registry as one .reg file per user (see registry_file.h for the file).
//
// Every change is a read-modify-write of the whole file under the writers'
// lock. A file that cannot be parsed reads as holding no keys (opening a key
// says why); before a write replaces it, it is kept beside the new one as a
// numbered registry.reg.corrupt copy.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "linux/reg_file.h"
#include "linux/registry_file.h"
#include "tickstone/platform/registry.h"
#include "tickstone/try.h"

namespace tickstone::platform {

struct RegistryKey::State {
  std::string path;  // With the root, "HKEY_CURRENT_USER\...".
  bool writable = false;
  // Keys opened for reading see the file as it was when they were opened.
  std::optional<reg_file::Key> snapshot;
};

namespace {

constexpr std::string_view kRoot = "HKEY_CURRENT_USER\\";

SystemError registry_error(std::uint32_t code) {
  switch (code) {
    case kErrorFileNotFound: return {code, "The system cannot find the file specified."};
    case kErrorAccessDenied: return {code, "Access is denied."};
    case kErrorInvalidParameter: return {code, "The parameter is incorrect."};
    case kErrorMoreData: return {code, "More data is available."};
    case kErrorKeyDeleted:
      return {code, "Illegal operation attempted on a registry key that has been marked for deletion."};
    default: return {code, "The registry operation failed."};
  }
}

enum class FileState { Missing, Loaded, Corrupt };

struct LoadedFile {
  FileState state = FileState::Missing;
  reg_file::Document document;
  reg_file::ParseError fault;  // Where a corrupt file goes wrong.
};

SystemError corrupt_file_error(const std::filesystem::path& path, const reg_file::ParseError& fault) {
  std::string message = "Cannot read " + path.string() + ": ";
  if (fault.line != 0) message += "line " + std::to_string(fault.line) + ": ";
  message += fault.reason;
  return {kErrorRegistryCorrupt, std::move(message)};
}

std::expected<LoadedFile, SystemError> load_file(const std::filesystem::path& path) {
  TS_TRY(const std::optional<std::string> bytes, read_registry_file(path));
  if (!bytes) return LoadedFile{};
  auto document = reg_file::parse(*bytes);
  if (!document) return LoadedFile{FileState::Corrupt, {}, document.error()};
  return LoadedFile{FileState::Loaded, std::move(*document), {}};
}

// Runs `change` on the current document and writes the result, all under the
// write lock. `change` gives false when there is nothing to write. A lock
// that cannot be had (its folder read-only, say) fails only a change that
// writes: one that finds nothing to do answers as it would with the lock.
template <typename Change>
std::expected<void, SystemError> modify(bool create_when_unreadable, Change&& change) {
  TS_TRY(const std::filesystem::path path, registry_file_path());
  const std::expected<RegistryFileLock, SystemError> lock = RegistryFileLock::acquire(path, kRegistryLockWait);
  TS_TRY(LoadedFile file, load_file(path));
  if (file.state != FileState::Loaded && !create_when_unreadable) {
    return std::unexpected(registry_error(kErrorFileNotFound));
  }
  TS_TRY(const bool changed, change(file.document));
  if (!changed) return {};
  if (!lock) return std::unexpected(lock.error());
  return replace_registry_file(*lock, path, reg_file::format(file.document),
                               file.state == FileState::Corrupt ? OldFile::KeepAsCorrupt : OldFile::Replace);
}

std::string full_path(std::string_view path) { return std::string(kRoot) + std::string(path); }

// Replaces the value of that name, keeping its place and the comments above
// it, or adds it at the end of the key.
void set_named_value(reg_file::Key& key, std::string_view name, RegistryValue value) {
  if (reg_file::NamedValue* existing = reg_file::find_value(key, name)) {
    existing->value = std::move(value);
  } else {
    key.values.push_back(reg_file::NamedValue{std::string(name), std::move(value), {}});
  }
}

bool valid_names(std::span<const RegistryChange> changes) {
  return std::ranges::all_of(changes,
                             [](const RegistryChange& change) { return reg_file::is_valid_value_name(change.name); });
}

void apply_changes(reg_file::Key& key, std::span<const RegistryChange> changes) {
  for (const RegistryChange& change : changes) {
    if (change.value) {
      set_named_value(key, change.name, *change.value);
    } else if (const reg_file::NamedValue* value = reg_file::find_value(key, change.name)) {
      key.values.erase(key.values.begin() + (value - key.values.data()));
    }
  }
}

// Makes the key at `key_path` when it is missing and applies `changes` to it
// in one write, or changes nothing when a name is invalid.
std::expected<void, SystemError> write_changes(std::string_view key_path, std::span<const RegistryChange> changes) {
  if (!valid_names(changes)) return std::unexpected(registry_error(kErrorInvalidParameter));
  return modify(true, [&](reg_file::Document& document) -> std::expected<bool, SystemError> {
    apply_changes(document.ensure_key(key_path), changes);
    return true;
  });
}

}  // namespace

RegistryKey::RegistryKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept = default;
RegistryKey::~RegistryKey() = default;

std::expected<RegistryKey, SystemError> RegistryKey::open_for_reading(std::string_view path) {
  if (!reg_file::is_valid_key_path(path)) return std::unexpected(registry_error(kErrorFileNotFound));
  TS_TRY(const std::filesystem::path file_path, registry_file_path());
  TS_TRY(LoadedFile file, load_file(file_path));
  if (file.state == FileState::Corrupt) return std::unexpected(corrupt_file_error(file_path, file.fault));
  const std::string full = full_path(path);
  if (file.state != FileState::Loaded || !file.document.has_key(full)) {
    return std::unexpected(registry_error(kErrorFileNotFound));
  }
  reg_file::Key snapshot{full, {}, {}};
  if (reg_file::Key* key = file.document.find_key(full)) snapshot = std::move(*key);
  return RegistryKey(std::make_unique<State>(State{full, false, std::move(snapshot)}));
}

std::expected<RegistryKey, SystemError> RegistryKey::create(std::string_view path) {
  if (!reg_file::is_valid_key_path(path)) return std::unexpected(registry_error(kErrorInvalidParameter));
  const std::string full = full_path(path);
  TS_TRY_VOID(modify(true, [&](reg_file::Document& document) -> std::expected<bool, SystemError> {
    if (document.find_key(full)) return false;
    document.ensure_key(full);
    return true;
  }));
  return RegistryKey(std::make_unique<State>(State{full, true, std::nullopt}));
}

std::expected<RegistryValue, SystemError> RegistryKey::query_value(std::string_view name,
                                                                   std::size_t max_bytes) const {
  std::optional<reg_file::Key> live;
  const reg_file::Key* key = state_->snapshot ? &*state_->snapshot : nullptr;
  if (!key) {
    TS_TRY(const std::filesystem::path file_path, registry_file_path());
    TS_TRY(LoadedFile file, load_file(file_path));
    if (file.state == FileState::Loaded) {
      if (reg_file::Key* found = file.document.find_key(state_->path)) live = std::move(*found);
    }
    if (!live) return std::unexpected(registry_error(kErrorKeyDeleted));
    key = &*live;
  }
  const reg_file::NamedValue* value = reg_file::find_value(*key, name);
  if (!value) return std::unexpected(registry_error(kErrorFileNotFound));
  if (value->value.data.size() > max_bytes) return std::unexpected(registry_error(kErrorMoreData));
  return value->value;
}

std::expected<void, SystemError> RegistryKey::set_value(std::string_view name, RegistryType type,
                                                        std::span<const std::byte> data) {
  if (!state_->writable) return std::unexpected(registry_error(kErrorAccessDenied));
  if (!reg_file::is_valid_value_name(name)) return std::unexpected(registry_error(kErrorInvalidParameter));
  return modify(true, [&](reg_file::Document& document) -> std::expected<bool, SystemError> {
    reg_file::Key& key = document.ensure_key(state_->path);
    set_named_value(key, name, RegistryValue{type, std::vector<std::byte>(data.begin(), data.end())});
    return true;
  });
}

std::expected<void, SystemError> RegistryKey::delete_value(std::string_view name) {
  if (!state_->writable) return std::unexpected(registry_error(kErrorAccessDenied));
  return modify(false, [&](reg_file::Document& document) -> std::expected<bool, SystemError> {
    reg_file::Key* key = document.find_key(state_->path);
    const reg_file::NamedValue* value = key ? reg_file::find_value(*key, name) : nullptr;
    if (!value) return std::unexpected(registry_error(kErrorFileNotFound));
    key->values.erase(key->values.begin() + (value - key->values.data()));
    return true;
  });
}

std::expected<void, SystemError> RegistryKey::apply(std::span<const RegistryChange> changes) {
  if (!state_->writable) return std::unexpected(registry_error(kErrorAccessDenied));
  return write_changes(state_->path, changes);
}

std::expected<void, SystemError> RegistryKey::create_and_apply(std::string_view path,
                                                               std::span<const RegistryChange> changes) {
  if (!reg_file::is_valid_key_path(path)) return std::unexpected(registry_error(kErrorInvalidParameter));
  return write_changes(full_path(path), changes);
}

}  // namespace tickstone::platform
